/*
 * Posts toast text to the QML overlay through the message property.
 */
#include "state/toast_service.h"

void ToastService::show(const QString& text) {
    // Clearing and notifying first makes a repeated identical text still change the property
    // twice.
    _message.reset();
    emit messageChanged();
    _message = text;
    emit messageChanged();
}
