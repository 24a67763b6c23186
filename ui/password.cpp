// The password prompt. For now no prompt is shown and no password is stored.
#include "ui.h"

bool askPassword(HWND owner) {
    (void)owner;
    return true;
}
