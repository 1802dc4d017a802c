/*
 * Checks the text and form rules of the account screens by calling static functions with fixed
 * input and comparing what they return, so the tests share no state and need no order. They cover
 * how a name becomes initials and a greeting, when a form may be sent, and how prompts and
 * warnings read. One rule runs through them: spaces and tabs at the ends of a name or code do not
 * count, while a line break is content.
 */
#include "account/AccountForm.h"
#include "account/AccountIdentity.h"
#include "account/AccountWording.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(AccountIdentity, InitialsFirstNameAndGreeting) {
    struct Case {
        std::optional<std::string> name;
        std::string email;
        std::optional<std::string> initials;
        std::optional<std::string> first;
    };
    const Case cases[] = {
        {"  ann \t lee  ", "x@y.z", "AL", "ann"},
        {std::nullopt, "   ", std::nullopt, std::nullopt},
        {"bertram", "b@y.z", "BE", "bertram"},
        {"   ", "cy@example.test", "CY", std::nullopt},
        {"\u00e9lodie \u00fcber", "", "\u00c9\u00dc", "\u00e9lodie"},
        {"stra\u00dfe", "", "ST", "stra\u00dfe"},
        {"x", "", "X", "x"},
        {"e\u0301mile", "", "E\u0301M", "e\u0301mile"},
    };
    // Letters count as a reader sees them: an e followed by the combining accent U+0301 is one
    // letter, so that row expects two letters made of three code points.
    for (const auto& c : cases) {
        EXPECT_EQ(AccountIdentity::initials(c.name, c.email), c.initials) << c.name.value_or("(none)");
        EXPECT_EQ(AccountIdentity::firstName(c.name), c.first) << c.name.value_or("(none)");
    }
    EXPECT_EQ(AccountIdentity::greeting(9, "  ann \t lee  "), "Good morning, ann");
    // The hours sit on the edges: 12 and 17 are both afternoon, 18 is evening, and an hour below
    // zero still counts as morning.
    EXPECT_EQ(AccountIdentity::greeting(-3, std::nullopt), "Good morning");
    EXPECT_EQ(AccountIdentity::greeting(12, "   "), "Good afternoon");
    EXPECT_EQ(AccountIdentity::greeting(17, std::nullopt), "Good afternoon");
    EXPECT_EQ(AccountIdentity::greeting(18, "Bo"), "Good evening, Bo");
    EXPECT_EQ(splitOnSpacesAndTabs("a\nb  c", -1, true), (std::vector<std::string>{"a\nb", "c"}));
    // A limit of one cuts at the first space only and keeps the rest whole, with its leading
    // space.
    EXPECT_EQ(splitOnSpacesAndTabs("a  b c", 1, false), (std::vector<std::string>{"a", " b c"}));
}

TEST(AccountForm, CanSubmitOnlyACompleteForm) {
    EXPECT_FALSE(AccountForm::canSubmit("a@b", "1234567", false, false, ""));
    EXPECT_TRUE(AccountForm::canSubmit("a@b", "12345678", false, false, ""));
    EXPECT_FALSE(AccountForm::canSubmit("a@b", "12345678", true, false, ""));
    EXPECT_FALSE(AccountForm::canSubmit("ab", "12345678", false, false, ""));
    // The fourth argument makes the name count: two spaces are refused here, yet the calls above
    // pass with an empty name.
    EXPECT_FALSE(AccountForm::canSubmit("a@b", "12345678", false, true, "  "));
    EXPECT_TRUE(AccountForm::canSubmit("a@b", "12345678", false, true, "\n"));
    EXPECT_TRUE(AccountForm::canSubmit("a@b", "12345678", false, true, "Ann"));
    EXPECT_FALSE(AccountForm::canSubmit("a@b", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false, false, ""))
        << "seven characters, fourteen bytes";
}

TEST(AccountForm, TwoStepCodesLoseOnlySpacesAndTabs) {
    struct Case {
        const char* typed;
        const char* sent;
        bool verifiable;
    };
    const Case cases[] = {
        {"", "", false},
        {" \t ", "", false},
        {" 123456\t", "123456", true},
        {"\n", "\n", true},
        {" 12 34 ", "12 34", true},
        {"\n123456\n", "\n123456\n", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccountForm::twoStepCode(c.typed), c.sent) << c.typed;
        // The check follows the trimmed code, so " \t " leaves nothing to verify while a lone line
        // break does.
        EXPECT_EQ(AccountForm::canVerify(c.typed, false), c.verifiable) << c.typed;
        EXPECT_FALSE(AccountForm::canVerify(c.typed, true)) << "never while a request runs";
    }
}

TEST(AccountForm, DeletionNeedsThePasswordAndOnceAskedACode) {
    EXPECT_FALSE(AccountForm::canDelete("", "", false, false));
    EXPECT_TRUE(AccountForm::canDelete("   ", "", false, false)) << "a password of spaces is a password";
    EXPECT_FALSE(AccountForm::canDelete("secret", "", false, true)) << "not while a request runs";
    EXPECT_FALSE(AccountForm::canDelete("secret", " \t", true, false));
    // Once a code is asked for, it must hold something after trimming; the password is taken as
    // typed.
    EXPECT_TRUE(AccountForm::canDelete("secret", " 123456 ", true, false));
    EXPECT_TRUE(AccountForm::canDelete("secret", "\n", true, false)) << "line breaks are not trimmed";
}

TEST(AccountWording, BuildersAndDeviceWord) {
    EXPECT_EQ(AccountWording::twoStepPrompt(" \t "),
              "Enter the six digit code your authenticator app shows for this account. A recovery code works here too.");
    EXPECT_EQ(AccountWording::twoStepPrompt(" ann@example.test "),
              "Enter the six digit code your authenticator app shows for ann@example.test. A recovery code works here "
              "too.");
    EXPECT_EQ(AccountWording::linkFailed("offline"), "Could not send the link: offline");
    EXPECT_NE(AccountWording::deleteSummary.find("Recordings on this computer stay"), std::string::npos);
    EXPECT_NE(AccountWording::deleteWarning.find("computer are not touched"), std::string::npos);
    for (const auto* text : {&AccountWording::deleteSummary, &AccountWording::deleteWarning}) {
        EXPECT_EQ(text->find("Mac"), std::string::npos);
    }
}

} // namespace
} // namespace nembit
