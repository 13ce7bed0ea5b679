// The status view in the middle of the home screen.
#pragma once

#include <optional>

#include <QWidget>

#include "screen/status_message.h"
#include "service/store_pages.h"

class QVBoxLayout;

namespace moltiva {

// The centre of the home screen: a progress indicator until a record arrives, then the
// message chosen for it (logo, text and, where the message has them, its buttons), centred.
class StatusView : public QWidget {
    Q_OBJECT
public:
    explicit StatusView(QWidget *parent = nullptr);

    // Shows the message for `record` as of `now`. Showing the message already on screen
    // changes nothing, so a button keeps its keyboard focus. A new message's text takes the
    // focus when the content it replaces held it or no widget of the window did.
    void showRecord(const ActivationData &record, std::chrono::system_clock::time_point now);

    // Empty while the progress indicator is shown.
    [[nodiscard]] const std::optional<StatusMessage> &shownMessage() const { return shown_; }

Q_SIGNALS:
    void storePageRequested(moltiva::StorePage page);

private:
    QWidget *buildMessage(const StatusMessage &message);
    void addButton(QVBoxLayout *column, const MessageButton &shown);

    QVBoxLayout *layout_;
    QWidget *content_;
    std::optional<StatusMessage> shown_;
};

} // namespace moltiva
