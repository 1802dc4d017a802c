/*
 * Checks how a client folder turns its colour text into a colour, how it travels through JSON and
 * back, and what the deletion prompt says. The colour and deletion tests run tables of inputs with
 * exact expected results. The JSON test builds one folder, encodes it, then varies copies of the
 * folder or of its JSON, so later checks depend on the first encoding being right.
 */
#include "library/ClientFolder.h"
#include "base/Json.h"
#include "library/ClientFolderDeletion.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(ClientFolder, ColourFromHexText) {
    // Written as n / 255.0 because the comparison is exact: 4F is 79, 46 is 70 and E5 is 229.
    const SrgbColour indigo{79 / 255.0, 70 / 255.0, 229 / 255.0, 1};
    struct Case {
        const char* text;
        // Empty when the text must be rejected. Case, a missing # and surrounding spaces or
        // semicolon are tolerated, but five or eight digits, or a space between digits, are not.
        std::optional<SrgbColour> colour;
    } cases[] = {
        {"#4F46E5", indigo},       {"#4f46e5", indigo},      {"4F46E5", indigo},
        {"  #4F46E5; ", indigo},   {"#4F46E", std::nullopt}, {"#4F46E5A", std::nullopt},
        {"#4G46E5", std::nullopt}, {"", std::nullopt},       {"#4F 6E5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(colorFromHex(c.text), c.colour) << c.text;

    ClientFolder folder;
    // Unreadable text still has to yield a colour, and that fallback depends on the appearance:
    // near-black on light, near-white on dark.
    folder.colourHex = "#4G46E5";
    EXPECT_EQ(folder.color(Appearance::light), (SrgbColour{28 / 255.0, 27 / 255.0, 24 / 255.0, 1}));
    EXPECT_EQ(folder.color(Appearance::dark), (SrgbColour{239 / 255.0, 235 / 255.0, 226 / 255.0, 1}));
    folder.colourHex = ClientFolder::palette()[0];
    EXPECT_EQ(folder.color(), indigo);
}

TEST(ClientFolder, JsonFormWithIsoDates) {
    ClientFolder folder{*Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
                        "Acme",
                        "#10B981",
                        std::nullopt,
                        std::vector<std::string>{"Kubernetes", "Acme Pty"},
                        *iso8601::parse("2025-03-01T09:30:00Z", false),
                        std::nullopt};
    const auto j = json::encode(folder);
    // Pins the stored form: the id goes in lower case and comes out upper case, keys keep this
    // order, and the unset optionals leave no key rather than a null.
    EXPECT_EQ(json::dump(j), R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Acme","colourHex":"#10B981",)"
                             R"("customWords":["Kubernetes","Acme Pty"],"createdAt":"2025-03-01T09:30:00Z"})");
    EXPECT_EQ(json::decode<ClientFolder>(j), folder);

    // Canonically equivalent names are one name; a stamp or a word's place is not nothing.
    auto composed = folder, decomposed = folder;
    composed.name = "Caf\u00E9";
    decomposed.name = "Cafe\u0301";
    EXPECT_EQ(composed, decomposed);
    // Equal folders must hash alike, or a hashed container could hold both spellings as separate
    // entries.
    EXPECT_EQ(std::hash<ClientFolder>()(composed), std::hash<ClientFolder>()(decomposed));
    auto stamped = folder;
    // Same instant as createdAt, yet a set stamp still differs from an unset one.
    stamped.updatedAt = folder.createdAt;
    EXPECT_NE(stamped, folder);
    auto reordered = folder;
    reordered.customWords = std::vector<std::string>{"Acme Pty", "Kubernetes"};
    EXPECT_NE(reordered, folder);

    // An offset is read; a fraction, a missing required key or a wrong type is not.
    auto withOffset = j;
    // 19:30 at +10:00 is 09:30 UTC, so this equals the original; the unknown key added next must
    // be ignored.
    withOffset["createdAt"] = "2025-03-01T19:30:00+10:00";
    withOffset["unknown"] = 3;
    EXPECT_EQ(json::decode<ClientFolder>(withOffset), folder);
    for (
        const char* broken :
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Acme","colourHex":"#1","createdAt":"2025-03-01T09:30:00.5Z"})",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Acme","createdAt":"2025-03-01T09:30:00Z"})",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":7,"colourHex":"#1","createdAt":"2025-03-01T09:30:00Z"})"})
        EXPECT_THROW(json::decode<ClientFolder>(json::parse(broken)), json::DecodeError) << broken;
}

TEST(ClientFolderDeletion, MessageNamesWhatGoes) {
    struct Case {
        const char* name;
        std::size_t recordings, chats;
        // Decides whether the first sentence also mentions the other synced devices. The counts
        // pick singular or plural, and zero chats drops the chat sentence entirely.
        bool syncOn;
        const char* message;
    } cases[] = {
        {"Acme", 0, 0, false,
         "\u201CAcme\u201D and its notes and vocabulary are removed from this computer. It holds no recordings."},
        {"Acme", 1, 1, true,
         "\u201CAcme\u201D and its notes and vocabulary are removed from this computer and your other devices that "
         "sync. Its 1 recording stays in your notes, unfiled. Its 1 Ask nembit chat is deleted with it."},
        {" \"Big\" Co ", 12, 3, false,
         "\u201C \"Big\" Co \u201D and its notes and vocabulary are removed from this computer. Its 12 recordings stay "
         "in your notes, unfiled. Its 3 Ask nembit chats are deleted with it."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientFolderDeletion::message(c.name, c.recordings, c.chats, c.syncOn), c.message);
    EXPECT_EQ(ClientFolderDeletion::title, "Delete this client?");
}

} // namespace
} // namespace nembit
