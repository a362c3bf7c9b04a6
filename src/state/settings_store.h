#pragma once

#include <QObject>
#include <QSettings>
#include <QVariant>

// The per-user key-value store behind every setting. One process-wide object;
// each write is synced at once because closing the window ends the process
// without any shutdown path. `written` reports every write and removal (an
// invalid value for a removal) in the order they happen.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    SettingsStore();

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;

    // Returns false when the store could not write its file.
    bool setValue(const QString& key, const QVariant& value);
    bool remove(const QString& key);

    // Removes every key (tests start from a fresh store with it).
    void clear();

    QString fileName() const { return _settings.fileName(); }

signals:
    void written(const QString& key, const QVariant& value);

private:
    bool _sync();

    QSettings _settings;
};
