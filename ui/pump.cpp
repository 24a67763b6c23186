// The input pump that runs after every 2 KiB written during an extraction.
// For now nothing is dispatched and the user is never asked.
#include "ui.h"

bool pumpMessages() {
    return false;
}
