// The link button and what it is to assistive technology.
#include "screen/link_button.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace moltiva {
namespace {

// Makes a LinkButton appear to assistive technology as a link that can still be pressed. The
// button's constructor installs a factory, which Qt asks for an accessible interface by class
// name; the adapter it returns takes name and press from the button and leaves everything else to
// QAccessibleWidget.
class LinkAccessible final : public QAccessibleWidget {
public:
    explicit LinkAccessible(QPushButton *button) : QAccessibleWidget(button, QAccessible::Link) {}

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        // An explicitly set accessible name wins; without one the visible label is the name.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return button()->text();
        }
        return QAccessibleWidget::text(t);
    }

    [[nodiscard]] QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction()) {
            // click() emits clicked just as a mouse press does, so handlers connected to the
            // button run unchanged.
            button()->click();
        } else {
            QAccessibleWidget::doAction(actionName);
        }
    }

private:
    [[nodiscard]] QPushButton *button() const { return static_cast<QPushButton *>(widget()); }
};

QAccessibleInterface *linkAccessible(const QString &className, QObject *object)
{
    // The name match is what makes the static_cast below valid; for other classes null lets Qt go
    // on looking.
    if (className == QLatin1String(LinkButton::staticMetaObject.className())) {
        return new LinkAccessible(static_cast<LinkButton *>(object));
    }
    return nullptr;
}

} // namespace

LinkButton::LinkButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    // Adding the same factory again changes nothing.
    QAccessible::installFactory(&linkAccessible);
}

} // namespace moltiva
