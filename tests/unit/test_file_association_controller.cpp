// The settings card's controller: outcomes reach message/error/busy, a
// superseded run's answer is dropped, and so is an answer that arrives after
// the card closed.
#include "modules/settings/file_association_controller.h"
#include "utils/async.h"

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

// Holds an operation until the test opens it; then it succeeds or fails.
class Gate : public QObject {
    Q_OBJECT
public:
    bool fail = false;
    int answered = 0; // operations that resumed after the gate opened
    // The awaiting operation resumes on a later turn of the event loop.
    void open() {
        emit opened();
        QCoreApplication::processEvents();
    }
    FileAssociationController::Operation operation() {
        return [this]() -> QCoro::Task<> {
            QPointer<Gate> self(this);
            co_await qCoro(this, &Gate::opened);
            if (!self)
                co_return;
            ++answered;
            if (fail)
                throw SonavellError(QStringLiteral("no rights"));
        };
    }
signals:
    void opened();
};

} // namespace

class TestFileAssociationController : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data() {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QString>("message");
        QTest::newRow("register succeeds") << true << false << "Registered successfully.";
        QTest::newRow("register fails") << true << true << "Error: no rights";
        QTest::newRow("unregister succeeds") << false << false << "Unregistered.";
        QTest::newRow("unregister fails") << false << true << "Error: no rights";
    }
    void outcomes() {
        QFETCH(bool, registering);
        QFETCH(bool, fail);
        QFETCH(QString, message);
        Gate gate;
        gate.fail = fail;
        FileAssociationController controller;
        controller.setOperations(gate.operation(), gate.operation());
        QSignalSpy busy(&controller, &FileAssociationController::busyChanged);
        QSignalSpy messages(&controller, &FileAssociationController::messageChanged);

        registering ? controller.registerAssociations() : controller.unregisterAssociations();
        QVERIFY(controller.busy());
        QCOMPARE(controller.message(), QString());
        QCOMPARE(messages.size(), 0);

        gate.open();
        QCOMPARE(gate.answered, 1);
        QVERIFY(!controller.busy());
        QCOMPARE(busy.size(), 2);
        QCOMPARE(controller.message(), message);
        QCOMPARE(controller.error(), fail);
        QCOMPARE(messages.size(), 1);
    }

    // A failure followed by a success clears the error flag.
    void successAfterFailureClearsTheError() {
        Gate failing, working;
        failing.fail = true;
        FileAssociationController controller;
        controller.setOperations(failing.operation(), working.operation());
        controller.registerAssociations();
        failing.open();
        QVERIFY(controller.error());
        controller.unregisterAssociations();
        working.open();
        QVERIFY(!controller.error());
        QCOMPARE(controller.message(), QStringLiteral("Unregistered."));
    }

    // A new run starts without the last run's outcome: the line under the
    // buttons is empty while it runs, whichever outcome was shown.
    void newRunClearsTheLastOutcome_data() {
        QTest::addColumn<bool>("lastFailed");
        QTest::newRow("after a failure") << true;
        QTest::newRow("after a success") << false;
    }
    void newRunClearsTheLastOutcome() {
        QFETCH(bool, lastFailed);
        Gate last, next;
        last.fail = lastFailed;
        FileAssociationController controller;
        controller.setOperations(last.operation(), next.operation());
        controller.registerAssociations();
        last.open();
        QVERIFY(!controller.message().isEmpty());
        QCOMPARE(controller.error(), lastFailed);

        QSignalSpy messages(&controller, &FileAssociationController::messageChanged);
        controller.unregisterAssociations();
        QVERIFY(controller.busy());
        QCOMPARE(controller.message(), QString());
        QVERIFY(!controller.error());
        QCOMPARE(messages.size(), 1);
        next.open();
        QCOMPARE(controller.message(), QStringLiteral("Unregistered."));
    }

    void newerRunSupersedes_data() {
        QTest::addColumn<bool>("firstAnswersFirst");
        QTest::newRow("first answers before the second") << true;
        QTest::newRow("first answers after the second") << false;
    }
    void newerRunSupersedes() {
        QFETCH(bool, firstAnswersFirst);
        Gate first, second;
        second.fail = true;
        FileAssociationController controller;
        controller.setOperations(first.operation(), second.operation());
        controller.registerAssociations();
        controller.unregisterAssociations();
        QSignalSpy messages(&controller, &FileAssociationController::messageChanged);

        if (firstAnswersFirst) {
            first.open();
            QCOMPARE(first.answered, 1);
            QVERIFY(controller.busy()); // still waiting for the newer run
            QCOMPARE(controller.message(), QString());
            second.open();
        } else {
            second.open();
            first.open();
            QCOMPARE(first.answered, 1);
        }
        QVERIFY(!controller.busy());
        QCOMPARE(controller.message(), QStringLiteral("Error: no rights"));
        QVERIFY(controller.error());
        QCOMPARE(messages.size(), 1);
    }

    // Under the sanitizers a write into the destroyed controller stops here.
    void answerAfterDestructionIsDropped() {
        Gate gate;
        auto controller = std::make_unique<FileAssociationController>();
        controller->setOperations(gate.operation(), gate.operation());
        controller->registerAssociations();
        controller.reset();
        gate.open();
        QCoreApplication::processEvents();
        QCOMPARE(gate.answered, 1); // the answer did arrive, into nothing
    }
};

QTEST_GUILESS_MAIN(TestFileAssociationController)
#include "test_file_association_controller.moc"
