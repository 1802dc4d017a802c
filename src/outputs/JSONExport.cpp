#include "outputs/JSONExport.h"

#include "base/Json.h"
#include "library/AudioRecordingSession.h"

#include <cmath>

namespace nembit {

namespace {

// std::map keys: every object comes out in sorted key order.
using Sorted = nlohmann::json;

double finite(double value) {
    if (!std::isfinite(value)) throw json::EncodeError("A time in this recording is not a number, so it cannot be exported.");
    return value;
}

template <typename T, typename F>
void putList(Sorted& object, const char* key, const std::optional<std::vector<T>>& list, F&& encode) {
    if (!list) return;
    Sorted array = Sorted::array();
    for (const T& element : *list) array.push_back(encode(element));
    object[key] = std::move(array);
}

template <typename T>
void putOptional(Sorted& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

// Text that is not UTF-8 is kept readable rather than failing the export.
std::string scalarText(const Sorted& value) { return value.dump(-1, ' ', false, Sorted::error_handler_t::replace); }

// Pretty printed as the export's readers expect: one member or element a
// line, two spaces a level, and " : " between a key and its value.
void writePretty(const Sorted& value, std::size_t indent, std::string& out) {
    const std::string inner(indent + 2, ' ');
    if (value.is_object() && !value.empty()) {
        out += "{\n";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ",\n";
            first = false;
            out += inner;
            out += scalarText(Sorted(it.key()));
            out += " : ";
            writePretty(it.value(), indent + 2, out);
        }
        out += "\n" + std::string(indent, ' ') + "}";
    } else if (value.is_array() && !value.empty()) {
        out += "[\n";
        bool first = true;
        for (const Sorted& element : value) {
            if (!first) out += ",\n";
            first = false;
            out += inner;
            writePretty(element, indent + 2, out);
        }
        out += "\n" + std::string(indent, ' ') + "]";
    } else {
        out += scalarText(value);
    }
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

std::string JSONExport::encode(const Document& d) {
    Sorted out = Sorted::object();
    out["formatVersion"] = d.formatVersion;
    out["generator"] = d.generator;
    out["id"] = d.id.toString();
    out["title"] = d.title;
    out["createdAt"] = iso8601::format(d.createdAt);
    out["durationSeconds"] = finite(d.durationSeconds);
    out["source"] = d.source;
    out["sourceDeviceName"] = d.sourceDeviceName;
    out["category"] = d.category;
    putOptional(out, "calendarEventTitle", d.calendarEventTitle);
    putOptional(out, "calendarAttendees", d.calendarAttendees);
    out["isStarred"] = d.isStarred;
    putOptional(out, "summary", d.summary);
    putOptional(out, "keyDecisions", d.keyDecisions);
    putOptional(out, "keyPoints", d.keyPoints);
    putList(out, "actionItems", d.actionItems, [](const Action& a) {
        Sorted o = {{"task", a.task}, {"isCompleted", a.isCompleted}};
        putOptional(o, "assignee", a.assignee);
        putOptional(o, "dueDate", a.dueDate);
        return o;
    });
    putList(out, "sections", d.sections, [](const Section& s) { return Sorted{{"title", s.title}, {"points", s.points}}; });
    Sorted transcript = Sorted::object();
    putOptional(transcript, "text", d.transcript.text);
    putList(transcript, "words", d.transcript.words, [](const Word& w) {
        return Sorted{{"word", w.word}, {"start", finite(w.start)}, {"end", finite(w.end)}};
    });
    putList(transcript, "speakers", d.transcript.speakers, [](const Speaker& s) {
        return Sorted{{"name", s.name}, {"start", finite(s.start)}, {"end", finite(s.end)}, {"text", s.text}};
    });
    out["transcript"] = std::move(transcript);
    std::string text;
    writePretty(out, 0, text);
    return text;
}

} // namespace nembit
