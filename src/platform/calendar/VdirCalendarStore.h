#pragma once

#include "platform/calendar/CalendarStore.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace nembit {

// Calendars and reminders as a vdir: one folder per calendar or list, one .ics
// file per item, read with libical. Folders holding collections of their own
// are accounts (a CalDAV-synchronised tree); collections directly under the
// root are local. A collection's title is its "displayname" file, else its
// folder name. A collection whose items are all to-dos is a reminders list;
// one with events is a calendar; an empty one is both. Items are written
// atomically and never over another item. A reminder sent again is written
// into the file that holds it, found by its UID, where only the lines of its
// own that this app writes change; one removed takes only its own component,
// and its file when that held nothing else. A file that cannot be read whole,
// or that another app keeps read-only, is left as it is. Each item is read
// once and held until its file changes, so a look-up reads only what changed
// since the last.
class VdirCalendarStore : public CalendarStore {
public:
    static constexpr const char* localSourceTitle = "On this computer";

    explicit VdirCalendarStore(std::filesystem::path root);
    ~VdirCalendarStore() override;

    // $XDG_DATA_HOME/nembit/Calendars.
    static std::filesystem::path defaultRoot();

    // The desktop asks no permission for the user's own folder.
    bool requestAccess(CalendarEntity entity) override;
    // Whether the root folder is there.
    bool reachable() override;
    std::vector<CalendarCollection> eventCalendars() override;
    std::vector<CalendarCollection> reminderLists() override;
    std::vector<CalendarEvent> events(const std::vector<std::string>& calendarIds, Date from, Date to) override;
    std::string saveEvent(const NewCalendarEvent& event) override;
    CalendarCollection defaultReminderList() override;
    std::vector<StoredReminder> reminders() override;
    void saveReminder(const NewReminder& reminder, const std::string& listId) override;
    void removeReminder(const std::string& uid, const std::string& listId) override;
    std::vector<ReminderNotWritten> commit() override;

    std::filesystem::path root() const;
    // Points the store at another folder, such as a CalDAV-synchronised one.
    void setRoot(std::filesystem::path root);

private:
    struct ReadItems;
    struct ReadItem;
    // The item as last read, read again when its file has changed; the caller holds itemsMutex_.
    const ReadItem& item(const std::filesystem::path& file);

    struct Scanned {
        CalendarCollection collection;
        bool hasEvents = false;
        bool hasTodos = false;
    };
    std::vector<Scanned> scan(const std::filesystem::path& root);
    // Makes (or finds) a collection folder directly under the root.
    CalendarCollection ensureCollection(const std::filesystem::path& root, const std::string& folder,
                                        const std::string& title);
    // Writes one item under a fresh name; answers its UID.
    std::string writeItem(const std::filesystem::path& folder, const std::string& uid, const std::string& ics);
    // Which item file of a folder holds the to-do with each UID, and the UIDs its other items have:
    // read once for a commit, however many reminders it writes there.
    struct FolderIndex;
    FolderIndex indexOf(const std::filesystem::path& folder);

    mutable std::mutex mutex_;
    std::filesystem::path root_;
    struct Pending {
        std::string listId;
        NewReminder reminder;
        bool remove = false;
    };
    std::vector<Pending> pending_;
    // Writes one held change into the folder `index` describes, and keeps the index up to date with
    // it; throws, saying why, when it leaves the reminder as it was.
    void commitOne(const Pending& pending, FolderIndex& index);
    // Held while items are read or looked at: a parsed item is not safe to read from two threads.
    std::mutex itemsMutex_;
    std::unique_ptr<ReadItems> items_;
};

} // namespace nembit
