#pragma once

#include "ui/kit/NembitNotice.h"

namespace nembit {

// A full-width strip holding one notice about the chat's context, with a
// hairline along its bottom.
class NembitChatContextStrip : public QWidget {
    Q_OBJECT
public:
    NembitChatContextStrip(const QString& text, NembitNotice::Tone tone = NembitNotice::Tone::neutral,
                           const std::optional<QString>& systemImage = std::nullopt, QWidget* parent = nullptr);
    NembitNotice* notice() const { return notice_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NembitNotice* notice_;
};

} // namespace nembit
