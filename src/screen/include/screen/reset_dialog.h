// The dialog that confirms a finished reset.
#pragma once

class QDialog;
class QWidget;

namespace moltiva {

// Confirms a finished reset: a window-modal dialog over `screen` titled "RESETTED" with an
// empty content text and one "OK" button that closes it. Opened without a nested event loop,
// so several can be open at once; each deletes itself when closed.
QDialog *openResetConfirmation(QWidget *screen);

} // namespace moltiva
