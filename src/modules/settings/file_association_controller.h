#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

// The settings card's register and unregister buttons: one run at a time is
// shown (a newer press supersedes the running one), and an answer that comes
// after the card is gone is dropped.
class FileAssociationController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool error READ error NOTIFY errorChanged)
public:
    using Operation = std::function<QCoro::Task<>()>;

    explicit FileAssociationController(QObject* parent = nullptr);

    // Defaults to FileAssociationService's registration and removal.
    void setOperations(Operation registerOperation, Operation unregisterOperation);

    Q_INVOKABLE void registerAssociations();
    Q_INVOKABLE void unregisterAssociations();

    bool busy() const { return _busy; }
    // "Registered successfully." / "Unregistered.", or "Error: " and the
    // reason; empty before the first answer.
    QString message() const { return _message; }
    bool error() const { return _error; }

signals:
    void busyChanged();
    void messageChanged();
    void errorChanged();

private:
    void _start(const Operation& operation, QString successText);
    static QCoro::Task<> _run(QPointer<FileAssociationController> self, quint64 run, Operation operation,
                              QString successText);
    void _finish(quint64 run, QString text, bool failed);
    void _setBusy(bool busy);

    Operation _register;
    Operation _unregister;
    quint64 _runs = 0;
    bool _busy = false;
    QString _message;
    bool _error = false;
};
