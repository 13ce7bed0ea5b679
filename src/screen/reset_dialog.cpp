// The reset confirmation dialog: its title, its empty text and its OK button.
#include "screen/reset_dialog.h"

#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "screen/colours.h"

namespace moltiva {

// Builds the confirmation, opens it without blocking and returns while it is still on screen.
// Pressing OK accepts the dialog, which closes and thereby deletes it, so a caller must not keep
// the returned pointer beyond that.
QDialog *openResetConfirmation(QWidget *screen)
{
    const QString title = QStringLiteral("RESETTED");
    // As a child of the screen, a dialog still open is destroyed together with it.
    auto *dialog = new QDialog(screen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(title);

    auto *heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(24);
    heading->setFont(headingFont);

    // Even without text the label stays a layout row, with the 16 pixel spacing on both sides.
    auto *content = new QLabel(QString(), dialog);
    content->setObjectName(QStringLiteral("dialogContent"));

    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setAccessibleName(ok->text());
    ok->setDefault(true);
    ok->setStyleSheet(colours::buttonStyle(ButtonLook::filled));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    // The stretch takes the spare width and pushes OK to the row's end.
    buttons->addStretch();
    buttons->addWidget(ok);

    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    layout->addWidget(heading);
    layout->addWidget(content);
    layout->addLayout(buttons);

    dialog->setMinimumWidth(280);
    dialog->open();
    ok->setFocus();
    return dialog;
}

} // namespace moltiva
