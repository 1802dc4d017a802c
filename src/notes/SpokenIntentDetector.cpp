/*
 * Searches the lowercased start of a transcript for known phrases and for client folder names, and
 * turns the hits into a template name and a folder id. The two searches are independent, so
 * either, both or neither half of the Match may be filled. Each stops at its first hit, so the
 * order in which rows and folders are tried settles which of several hits wins. Matching is by
 * plain substring, not by whole word.
 */
#include "notes/SpokenIntentDetector.h"

#include "base/Graphemes.h"
#include "base/Text.h"
#include "notes/NotesText.h"

#include <algorithm>

namespace nembit {

// Row order is priority. "it team meeting" also contains "team meeting", a cue of the last row, so
// the IT row has to stand above it. Cues must be written in lower case, because they are compared
// with a lowercased opening.
const std::vector<SpokenIntentDetector::SpokenTemplate>& SpokenIntentDetector::spokenTemplates() {
    static const std::vector<SpokenTemplate> table{
        {"Journal", {"daily journal", "journal entry", "personal journal", "morning thoughts", "evening reflection"}},
        {"Quick memo", {"quick memo", "voice memo", "note to self", "quick note", "reminder to self"}},
        {"Dictation notes", {"dictation", "dictate notes"}},
        {"Thinking it through", {"reasoning mode", "thinking it through", "think through", "pros and cons"}},
        {"Phone call", {"phone call", "telephone call", "call with"}},
        {"Q&A call", {"q&a call", "q and a call", "question and answer"}},
        {"Discussion call", {"discussion call"}},
        {"One-on-one", {"1-on-1", "one on one", "one-on-one", "1 on 1"}},
        {"Stand-up", {"standup", "stand-up", "daily standup", "scrum"}},
        {"Client discovery", {"client discovery", "discovery call", "discovery meeting"}},
        {"Sales call", {"sales call", "sales pitch", "prospect call"}},
        {"Qualifying a lead", {"qualifying a lead", "qualify the lead", "bant analysis", "bant"}},
        {"Needs assessment", {"needs assessment"}},
        {"Boardroom", {"boardroom", "board meeting"}},
        {"Tech review", {"tech review", "architecture review", "code review"}},
        {"Software and app review",
         {"software review", "app review", "website review", "ui review", "walkthrough review", "reviewing the app",
          "reviewing the website"}},
        {"Software development", {"software development", "app build", "app development", "feature spec"}},
        {"Website development", {"website development", "web build", "website build", "landing page"}},
        {"IT team meeting", {"it team meeting", "engineering meeting", "dev meeting"}},
        {"Defects list", {"defects list", "defect list", "site walk", "site inspection", "punch list"}},
        {"Legal consultation", {"legal consultation", "legal advice", "lawyer"}},
        {"Incident report", {"incident report"}},
        {"SOAP notes", {"soap notes", "patient visit", "clinical note"}},
        {"Interview", {"interview"}},
        {"Lecture / study", {"lecture", "class notes", "study notes"}},
        {"Teaching notes", {"teaching notes", "lesson"}},
        {"Meeting", {"meeting between", "meeting with", "team meeting", "this is a meeting"}},
    };
    return table;
}

SpokenIntentDetector::Match SpokenIntentDetector::detect(const std::string& transcript,
                                                         const std::vector<ClientFolder>& folders) {
    Match match;
    // Cut by graphemes, not bytes, so a multi-byte character is not split at the end. A cue that
    // runs past the cut is not found.
    const std::string opening = notesText::lowercased(text::graphemePrefix(transcript, openingCharacters));
    for (const auto& row : spokenTemplates()) {
        const bool found = std::any_of(row.cues.begin(), row.cues.end(),
                                       [&](const char* cue) { return opening.find(cue) != std::string::npos; });
        if (found) {
            match.templateName = row.templateName;
            break;
        }
    }
    std::vector<const ClientFolder*> ordered;
    for (const auto& f : folders) ordered.push_back(&f);
    // Longest name first: with folders "North" and "North Shore" and "north shore" spoken, the
    // longer one wins although both match. The stable sort keeps the caller's order among names of
    // equal length.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ClientFolder* a, const ClientFolder* b) {
        return text::graphemeCount(a->name) > text::graphemeCount(b->name);
    });
    for (const ClientFolder* folder : ordered) {
        const std::string name = notesText::lowercased(text::trimmed(folder->name));
        // An empty name would be found at the start of any opening, and a two-letter one such as
        // "Al" inside "also", so names this short are passed over.
        if (text::graphemeCount(name) < 3) continue;
        if (opening.find(name) != std::string::npos) {
            match.clientFolderId = folder->id;
            break;
        }
    }
    return match;
}

} // namespace nembit
