#include "ui/kit/OpenDrafts.h"

#include <QObject>
#include <QPointer>

#include <utility>
#include <vector>

namespace nembit {

namespace {

struct Draft {
    QPointer<QObject> editor;
    std::function<void()> save;
};

std::vector<Draft>& drafts() {
    static std::vector<Draft> list;
    return list;
}

bool isWithin(const QObject* object, const QObject* within) {
    for (; object; object = object->parent())
        if (object == within) return true;
    return false;
}

} // namespace

void OpenDrafts::add(QObject* editor, std::function<void()> save) {
    std::erase_if(drafts(), [](const Draft& draft) { return !draft.editor; });
    drafts().push_back({editor, std::move(save)});
}

void OpenDrafts::saveAll(const QObject* within) {
    // A save may close its editor or redraw a screen, making and dropping other editors: the list is
    // walked as it stood, each editor asked only while it is still there.
    const std::vector<Draft> open = drafts();
    for (const Draft& draft : open)
        if (draft.editor && (!within || isWithin(draft.editor, within))) draft.save();
}

} // namespace nembit
