/*
 * Wraps one QSettings file for the user, under the "marrowleaf" organisation and "sonavell"
 * application, in the platform's native format. Every change is flushed to disk at once, and the
 * change is then announced through the `written` signal.
 */
#include "state/settings_store.h"

#include <QDebug>

SettingsStore::SettingsStore()
    : _settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("marrowleaf"), QStringLiteral("sonavell")) {}

bool SettingsStore::contains(const QString& key) const { return _settings.contains(key); }

QVariant SettingsStore::value(const QString& key) const { return _settings.value(key); }

// `written` is emitted even when the sync fails, so listeners see the value that is held in
// memory.
bool SettingsStore::setValue(const QString& key, const QVariant& value) {
    _settings.setValue(key, value);
    const bool ok = _sync();
    emit written(key, value);
    return ok;
}

bool SettingsStore::remove(const QString& key) {
    _settings.remove(key);
    const bool ok = _sync();
    // A removal is reported with an invalid QVariant as its value.
    emit written(key, QVariant());
    return ok;
}

// Unlike setValue and remove, clearing emits no `written` signal.
void SettingsStore::clear() {
    _settings.clear();
    _sync();
}

bool SettingsStore::_sync() {
    _settings.sync();
    // Any status other than NoError after the sync is reported as a failed write.
    if (_settings.status() != QSettings::NoError) {
        qWarning().noquote() << QStringLiteral("SettingsStore: could not write ") + _settings.fileName();
        return false;
    }
    return true;
}
