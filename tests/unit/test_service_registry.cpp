/*
 * Checks that the service registry makes one instance per type on first use, destroys the replaced
 * instance on set, and on reset destroys instances newest first; the marker classes' destructors
 * write their names to a shared log that init empties before each test.
 */
#include "utils/service_registry.h"

#include <QPointer>
#include <QTest>

namespace {
// Shared by all tests; init clears it after reset, so instances destroyed by that reset leave no
// entries.
QStringList destroyedLog;

class First : public QObject {
public:
    ~First() override { destroyedLog << "First"; }
};
class Second : public QObject {
public:
    ~Second() override { destroyedLog << "Second"; }
};
} // namespace

class TestServiceRegistry : public QObject {
    Q_OBJECT
private slots:
    void init() {
        ServiceRegistry::reset();
        destroyedLog.clear();
    }

    void createsOnceOnFirstUse() {
        QVERIFY(!ServiceRegistry::has<First>());
        First* a = ServiceRegistry::get<First>();
        QCOMPARE(ServiceRegistry::get<First>(), a);
        QVERIFY(ServiceRegistry::has<First>());
    }

    void setReplacesAndDestroysThePrevious() {
        // QPointer becomes null once the old instance is deleted, which the isNull check below
        // relies on.
        QPointer<First> old = ServiceRegistry::get<First>();
        auto* mine = new First;
        ServiceRegistry::set(mine);
        QVERIFY(old.isNull());
        QCOMPARE(ServiceRegistry::get<First>(), mine);
        QCOMPARE(destroyedLog, QStringList{"First"});
    }

    void resetDestroysNewestFirst() {
        ServiceRegistry::get<First>();
        ServiceRegistry::get<Second>();
        ServiceRegistry::reset();
        QCOMPARE(destroyedLog, (QStringList{"Second", "First"}));
        QVERIFY(!ServiceRegistry::has<First>());
    }
};

QTEST_GUILESS_MAIN(TestServiceRegistry)
#include "test_service_registry.moc"
