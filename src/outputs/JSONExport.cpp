/*
 * Copies a recording into a plain document and writes that as indented JSON in one forward pass,
 * without building a JSON tree of the whole. Encoding first checks the times, then reserves the
 * buffer, then walks the document by hand. The writer keeps a stack of open levels and shares the
 * output string with the JSON library's serializer, which handles escaping and numbers. Optional
 * fields that are absent leave no key behind.
 */
#include "outputs/JSONExport.h"

#include "base/Json.h"
#include "library/AudioRecordingSession.h"

#include <cmath>

namespace nembit {

namespace {

// The JSON library would write NaN or infinity as null, so such a value is refused here instead.
double finite(double value) {
    if (!std::isfinite(value)) throw json::EncodeError("A time in this recording is not a number, so it cannot be exported.");
    return value;
}

// Writes the export straight into one buffer, pretty printed as its readers
// expect: one member or element a line, two spaces a level, " : " between a
// key and its value, "{}" and "[]" when empty. Callers give members in sorted
// key order. Scalars go through the JSON library's own writer, so text that
// is not UTF-8 is kept readable rather than failing the export.
class PrettyWriter {
public:
    // The serializer appends to the same string as out_, so brackets, keys and scalars land in
    // call order. The string must outlive this object.
    explicit PrettyWriter(std::string& out)
        : out_(out), scalars_(nlohmann::detail::output_adapter<char>(out), ' ', nlohmann::json::error_handler_t::replace) {}

    // Keys are the export's own names: plain ASCII that needs no escaping.
    PrettyWriter& key(const char* name) {
        next();
        out_ += '"';
        out_ += name;
        out_ += "\" : ";
        return *this;
    }
    PrettyWriter& element() {
        next();
        return *this;
    }
    // The bracket is not written yet: next() writes it with the first member, which lets end()
    // still choose "{}" or "[]" when none came.
    void beginObject() { levels_.push_back({'{', 0}); }
    void beginArray() { levels_.push_back({'[', 0}); }
    void end() {
        const Level level = levels_.back();
        levels_.pop_back();
        if (level.count == 0) {
            out_ += level.open == '{' ? "{}" : "[]";
            return;
        }
        out_ += '\n';
        // The level is already popped, so the closing bracket lines up with the line that opened
        // it: closing an object inside the outermost one leaves one level open and gives two
        // spaces.
        out_.append(2 * levels_.size(), ' ');
        out_ += level.open == '{' ? '}' : ']';
    }
    // The arguments ask for compact output with non-ASCII letters left as they are.
    void string(const std::string& text) { scalars_.dump(nlohmann::json(text), false, false, 0); }
    void number(double value) { scalars_.dump(nlohmann::json(value), false, false, 0); }
    // Kept apart from number() because a double of 1 would be written as 1.0.
    void integer(int value) { scalars_.dump(nlohmann::json(value), false, false, 0); }
    void boolean(bool value) { out_ += value ? "true" : "false"; }
    void strings(const std::vector<std::string>& list) {
        beginArray();
        for (const std::string& text : list) element().string(text);
        end();
    }

private:
    struct Level {
        char open;
        std::size_t count;
    };
    // Writes what must stand before a member: the opening bracket for the first one, a comma for
    // later ones, then the line break and indent. In the outermost object one level is open, so
    // its members get two spaces. A level must be open, as levels_.back() needs an entry to
    // return.
    void next() {
        Level& level = levels_.back();
        if (level.count++ == 0) {
            out_ += level.open;
            out_ += '\n';
        } else {
            out_ += ",\n";
        }
        out_.append(2 * levels_.size(), ' ');
    }

    std::string& out_;
    nlohmann::detail::serializer<nlohmann::json> scalars_;
    std::vector<Level> levels_;
};

template <typename T, typename F>
void putList(PrettyWriter& w, const char* key, const std::optional<std::vector<T>>& list, F&& encode) {
    // An absent list writes nothing, while a present but empty one writes "[]", so a reader can
    // tell the two apart.
    if (!list) return;
    w.key(key).beginArray();
    for (const T& element : *list) {
        w.element().beginObject();
        encode(element);
        w.end();
    }
    w.end();
}

void putText(PrettyWriter& w, const char* key, const std::optional<std::string>& text) {
    if (text) w.key(key).string(*text);
}

void putStrings(PrettyWriter& w, const char* key, const std::optional<std::vector<std::string>>& list) {
    if (list) w.key(key).strings(*list);
}

// Roughly the bytes written, so the buffer grows once rather than copying
// itself a dozen times over a long meeting.
std::size_t expectedSize(const JSONExport::Document& d) {
    // Only a hint: a low guess costs a reallocation, not correctness. The transcript gets a tenth
    // on top, so 50,000 bytes of text reserve 55,000.
    std::size_t size = 4096 + d.summary.value_or("").size() + d.transcript.text.value_or("").size() * 11 / 10;
    if (d.transcript.words)
        for (const JSONExport::Word& word : *d.transcript.words) size += word.word.size() + 120;
    if (d.transcript.speakers)
        for (const JSONExport::Speaker& speaker : *d.transcript.speakers)
            size += speaker.name.size() + speaker.text.size() + 160;
    return size;
}

// Every time is checked before the first byte, so a failed export writes nothing.
void checkTimes(const JSONExport::Document& d) {
    finite(d.durationSeconds);
    if (d.transcript.words)
        for (const JSONExport::Word& word : *d.transcript.words) finite(word.start), finite(word.end);
    if (d.transcript.speakers)
        for (const JSONExport::Speaker& speaker : *d.transcript.speakers) finite(speaker.start), finite(speaker.end);
}

} // namespace

JSONExport::Document::Document(const AudioRecordingSession& r)
    : id(r.id),
      title(r.title),
      createdAt(r.createdAt),
      durationSeconds(r.duration),
      source(std::string(toString(r.source))),
      sourceDeviceName(r.sourceDeviceName),
      category(r.category),
      calendarEventTitle(r.calendarEventTitle),
      calendarAttendees(r.calendarAttendees),
      isStarred(r.isStarred),
      summary(r.summary),
      keyDecisions(r.keyDecisions),
      keyPoints(r.keyPoints) {
    if (r.actionItems) {
        // emplace() comes before the loop so that a present but empty list stays present. The
        // structs here and below are filled by position, so member order matters: a word's start
        // and end are both doubles, and a swap would still compile.
        actionItems.emplace();
        for (const ActionItem& a : *r.actionItems) actionItems->push_back({a.task, a.assignee, a.dueDate, a.isCompleted});
    }
    if (r.templateSections) {
        sections.emplace();
        for (const TemplateSection& s : *r.templateSections) sections->push_back({s.title, s.points});
    }
    transcript.text = r.transcriptText;
    if (r.wordTimestamps) {
        transcript.words.emplace();
        for (const WordTimestamp& w : *r.wordTimestamps) transcript.words->push_back({w.word, w.start, w.end});
    }
    if (r.speakerSegments) {
        transcript.speakers.emplace();
        for (const SpeakerSegment& s : *r.speakerSegments)
            transcript.speakers->push_back({s.speakerName, s.startTime, s.endTime, s.text});
    }
}

// Sorted order comes only from the order of these calls, as nothing sorts later. A new key has to
// go in at its byte-order place, as "category" does after "calendarEventTitle".
std::string JSONExport::encode(const Document& d) {
    checkTimes(d);
    std::string text;
    text.reserve(expectedSize(d));
    PrettyWriter w(text);
    w.beginObject();
    putList(w, "actionItems", d.actionItems, [&](const Action& a) {
        putText(w, "assignee", a.assignee);
        putText(w, "dueDate", a.dueDate);
        w.key("isCompleted").boolean(a.isCompleted);
        w.key("task").string(a.task);
    });
    putStrings(w, "calendarAttendees", d.calendarAttendees);
    putText(w, "calendarEventTitle", d.calendarEventTitle);
    w.key("category").string(d.category);
    w.key("createdAt").string(iso8601::format(d.createdAt));
    w.key("durationSeconds").number(d.durationSeconds);
    w.key("formatVersion").integer(d.formatVersion);
    w.key("generator").string(d.generator);
    w.key("id").string(d.id.toString());
    w.key("isStarred").boolean(d.isStarred);
    putStrings(w, "keyDecisions", d.keyDecisions);
    putStrings(w, "keyPoints", d.keyPoints);
    putList(w, "sections", d.sections, [&](const Section& s) {
        w.key("points").strings(s.points);
        w.key("title").string(s.title);
    });
    w.key("source").string(d.source);
    w.key("sourceDeviceName").string(d.sourceDeviceName);
    putText(w, "summary", d.summary);
    w.key("title").string(d.title);
    w.key("transcript").beginObject();
    putList(w, "speakers", d.transcript.speakers, [&](const Speaker& s) {
        w.key("end").number(s.end);
        w.key("name").string(s.name);
        w.key("start").number(s.start);
        w.key("text").string(s.text);
    });
    putText(w, "text", d.transcript.text);
    putList(w, "words", d.transcript.words, [&](const Word& word) {
        w.key("end").number(word.end);
        w.key("start").number(word.start);
        w.key("word").string(word.word);
    });
    // The first end() closes the transcript, which becomes "{}" when its text, words and speakers
    // are all absent; the second closes the document.
    w.end();
    w.end();
    return text;
}

} // namespace nembit
