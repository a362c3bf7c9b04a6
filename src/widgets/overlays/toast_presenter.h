#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The toast's timing: each posted text shows for `shownMs` from its own
// arrival, a newer one replacing it at once. Time advances through
// advance(); by default a timer calls it when the time is up, and tests turn
// that off and step the clock themselves.
class ToastPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The last text shown (kept while fading out); empty before the first.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY messageChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    // Counts the texts posted, so that the same text twice is told apart.
    Q_PROPERTY(int posts READ posts NOTIFY postsChanged)
    Q_PROPERTY(bool timerDriven READ timerDriven WRITE setTimerDriven NOTIFY timerDrivenChanged)
public:
    static constexpr int shownMs = 2600;

    explicit ToastPresenter(QObject* parent = nullptr);

    QString message() const { return _message; }
    bool hasMessage() const { return _hasMessage; }
    bool shown() const { return _shown; }
    int posts() const { return _posts; }
    int remainingMs() const { return _remainingMs; }
    bool timerDriven() const { return _timerDriven; }
    void setTimerDriven(bool driven);

    // A null or undefined value is the service clearing itself before the
    // next text, and changes nothing.
    Q_INVOKABLE void post(const QVariant& text);
    // Moves the clock on by `ms`; the toast hides once its time is up.
    Q_INVOKABLE void advance(int ms);

signals:
    void messageChanged();
    void shownChanged();
    void postsChanged();
    void timerDrivenChanged();

private:
    void _armTimer();
    void _setShown(bool shown);

    QString _message;
    bool _hasMessage = false;
    bool _shown = false;
    int _posts = 0;
    int _remainingMs = 0;
    bool _timerDriven = true;
    QTimer _timer;
};
