// The "Production test" page in the window: shown with the production
// layout, the plan chosen and remembered, a run started with Enter in the
// label serial, its steps live, the verdict, Stop, the prompt through the
// dialogs, and the station's last runs from the store. With K417_SHOTS set
// to a folder, the window is saved there before, during and after a run.

#include "WindowHarness.h"
#include "production/ui/ProductionTestPage.h"
#include "records/RecordStore.h"
#include "records/RunRecordJson.h"
#include "shell/Colours.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

namespace {

SimOptions Unit()
{
    SimOptions o;
    o.speed = 0;
    o.calibrationSpeed = 360;
    return o;
}

void Shot(MainWindow& window, const char* name)
{
    const QByteArray folder = qgetenv("K417_SHOTS");
    if (folder.isEmpty())
        return;
    const QString file = QString::fromUtf8(folder) + "/" + name + ".png";
    window.grab().save(file);
    // On a real X server (xvfb-run), the screen as the user sees it.
    if (QGuiApplication::platformName() == "xcb") {
        QCoreApplication::processEvents();
        QProcess::execute("import", {"-window", "root", QString::fromUtf8(folder) + "/" + name + "-screen.png"});
    }
}

QString ReadText(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList Column(QTableWidget* table, int column)
{
    QStringList list;
    for (int row = 0; row < table->rowCount(); ++row)
        list << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return list;
}

} // namespace

class ProductionPageTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    QString torvikPlan = QStringLiteral(EXAMPLES_DIR "/torvik-eol.toml");

    struct Rig {
        WindowHarness h{WindowHarness::Options{.production = true}};
        Simulator sim;
        ProductionTestPage* page = nullptr;
        explicit Rig(SimOptions options = Unit()) : sim(options) {}
        bool Connect()
        {
            if (!ConnectIdentified(h, sim))
                return false;
            h->show();
            h->SetActivePage(PageId::tabProduction);
            page = static_cast<ProductionTestPage*>(h->PageContent(PageId::tabProduction));
            return page != nullptr;
        }
        template <class T>
        T* Find(const char* name) const { return h.Find<T>(name); }
        QString Text(const char* name) const { return Find<QLabel>(name)->text(); }
    };

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName("K417 tests");
        QSettings().clear();
        qputenv("K417_DB", (scratch.path() + "/records.sqlite").toUtf8());
    }

    void shownWithTheProductionLayoutOnly()
    {
        WindowHarness narrow;
        QVERIFY(!narrow->Pages()->isTabVisible(PageIndex(PageId::tabProduction)));
        narrow->FullServiceGesture();
        QVERIFY(!narrow->Pages()->isTabVisible(PageIndex(PageId::tabProduction)));
        narrow->ProductionGesture();
        QVERIFY(narrow->Pages()->isTabVisible(PageIndex(PageId::tabProduction)));
        narrow->SetActivePage(PageId::tabProduction);
        narrow->ProductionGesture();
        QVERIFY(!narrow->Pages()->isTabVisible(PageIndex(PageId::tabProduction)));
        QVERIFY(narrow->ActivePage() != PageId::tabProduction);
        WindowHarness production({.production = true});
        QVERIFY(production->Pages()->isTabVisible(PageIndex(PageId::tabProduction)));
        QCOMPARE(production->Pages()->tabText(PageIndex(PageId::tabProduction)), QString("Production test"));
    }

    void aPlanWithMistakesIsRefusedWithItsLine()
    {
        QSettings().clear();
        const QString bad = scratch.path() + "/bad.toml";
        std::ofstream(bad.toStdString()) << "[plan]\nname = \"bad\"\n[[step]]\nkind = \"status\"\ntemperature = [60, 10]\n";
        WindowHarness h({.production = true});
        h.dialogs.openAnswers.push_back(FileChoice{bad.toStdString(), 1});
        QTest::mouseClick(h.Find<QPushButton>("btnOpenPlan"), Qt::LeftButton);
        QCOMPARE(h.dialogs.Messages().size(), size_t(1));
        QVERIFY(QString::fromStdString(h.dialogs.Messages()[0]).contains(bad + ":5: temperature:"));
        QVERIFY(!h.Find<QPushButton>("btnStartTest")->isEnabled());
        QVERIFY(QSettings().value("production/plan").toString().isEmpty());
    }

    void aPassingRunLiveWithItsPromptVerdictAndHistory()
    {
        QSettings().clear();
        Rig r;
        QVERIFY(r.Connect());
        Shot(*r.h, "production-before-plan");
        r.h.dialogs.openAnswers.push_back(FileChoice{torvikPlan.toStdString(), 1});
        QTest::mouseClick(r.Find<QPushButton>("btnOpenPlan"), Qt::LeftButton);
        QCOMPARE(r.Text("lblPlanName"), QString("TV657 end of line rev 3"));
        QCOMPARE(QSettings().value("production/plan").toString(), QFileInfo(torvikPlan).absoluteFilePath());
        auto* steps = r.Find<QTableWidget>("stgrSteps");
        QCOMPARE(steps->rowCount(), 11);
        QCOMPARE(Column(steps, 0).first(), QString("Mount"));
        Shot(*r.h, "production-before");

        // The prompt comes as a message while the run is going.
        bool asked = false;
        r.h.dialogs.onMessage = [&](const std::string& text) {
            asked = true;
            QCOMPARE(QString::fromStdString(text), QString("Mount the unit on the test motor and plug in its cable"));
            QCOMPARE(r.Text("lblVerdict"), QString("RUNNING"));
            QCOMPARE(steps->item(0, 1)->text(), QString("running..."));
            QVERIFY(!r.h->Pages()->Tabs()->isEnabled());
            QVERIFY(r.Find<QPushButton>("btnStopTest")->isEnabled());
            QVERIFY(!r.Find<QPushButton>("btnStartTest")->isEnabled());
        };
        // A step further on, the window is saved while it runs.
        QTimer during;
        connect(&during, &QTimer::timeout, [&] {
            if (steps->item(6, 1) && steps->item(6, 1)->text() == "running...") {
                Shot(*r.h, "production-during");
                during.stop();
            }
        });
        during.start(5);
        auto* serial = r.Find<QLineEdit>("edLabelSerial");
        serial->setFocus();
        QTest::keyClicks(serial, "00QGLJ");
        QTest::keyClick(serial, Qt::Key_Return);
        QVERIFY(asked);
        QCOMPARE(r.Text("lblVerdict"), QString("PASS"));
        QCOMPARE(PanelColour(r.Find<QLabel>("lblVerdict")), (Rgb{0, 160, 60}));
        QCOMPARE(Column(steps, 1), QStringList(QVector<QString>(11, "PASS").toList()));
        QVERIFY(steps->item(1, 2)->text().contains("label_serial_match yes"));
        QVERIFY(r.h->Pages()->Tabs()->isEnabled());
        Shot(*r.h, "production-pass");

        // The run is in the store as the page ran it, and heads the history.
        const std::optional<RunRecord>& run = r.page->LastRun();
        QVERIFY(run);
        StoreStatus status;
        auto store = OpenRecordStore(DefaultStoreLocation(), &status);
        QVERIFY(store);
        QCOMPARE(QString::fromStdString(ToJson(*store->Show(run->runId)).dump()), QString::fromStdString(ToJson(*run).dump()));
        auto* history = r.Find<QTableWidget>("stgrHistory");
        QVERIFY(history->rowCount() >= 1);
        QCOMPARE(history->item(0, 1)->text(), QString("00QGLJ"));
        QCOMPARE(history->item(0, 2)->text(), QString("PASS"));

        // A new window opens with the plan it had.
        WindowHarness again({.production = true});
        QCOMPARE(again.Find<QLabel>("lblPlanName")->text(), QString("TV657 end of line rev 3"));
    }

    void aFailShowsRedWithItsReasonAndTheRestSkipped()
    {
        ProductionTestPage::RememberPlan(torvikPlan.toStdString());
        SimOptions options = Unit();
        options.faults.temperatureC = 75;
        Rig r(options);
        QVERIFY(r.Connect());
        QTest::mouseClick(r.Find<QPushButton>("btnStartTest"), Qt::LeftButton);
        QCOMPARE(r.Text("lblVerdict"), QString("FAIL"));
        QCOMPARE(PanelColour(r.Find<QLabel>("lblVerdict")), (Rgb{220, 30, 30}));
        QVERIFY2(r.Text("lblReason").startsWith("status: temperature 75 °C (wants [10, 60] °C) FAIL"),
                 qPrintable(r.Text("lblReason")));
        const QStringList outcomes = Column(r.Find<QTableWidget>("stgrSteps"), 1);
        QCOMPARE(outcomes.mid(7), (QStringList{"FAIL", "SKIPPED", "SKIPPED", "SKIPPED"}));
        Shot(*r.h, "production-fail");
    }

    void stopAbortsTheRun()
    {
        ProductionTestPage::RememberPlan(torvikPlan.toStdString());
        Rig r;
        QVERIFY(r.Connect());
        // Stop pressed while the prompt is shown.
        r.h.dialogs.onMessage = [&](const std::string&) {
            QTest::mouseClick(r.Find<QPushButton>("btnStopTest"), Qt::LeftButton);
        };
        QTest::mouseClick(r.Find<QPushButton>("btnStartTest"), Qt::LeftButton);
        QCOMPARE(r.Text("lblVerdict"), QString("ABORTED"));
        QCOMPARE(Column(r.Find<QTableWidget>("stgrSteps"), 1).mid(0, 2), (QStringList{"ABORTED", "SKIPPED"}));
        QVERIFY(r.Find<QPushButton>("btnStartTest")->isEnabled());
        QVERIFY(!r.Find<QPushButton>("btnStopTest")->isEnabled());

        // Stop during a step that reads: the run ends there, the rest skipped.
        const QString plan = scratch.path() + "/long.toml";
        std::ofstream(plan.toStdString()) << "[plan]\nname = \"long\"\n[[step]]\nkind = \"position\"\n"
                                             "count = 100000\ninterval_ms = 1\n[[step]]\nkind = \"zero\"\n";
        QVERIFY(r.page->LoadPlanFile(plan.toStdString()));
        r.h.dialogs.onMessage = {};
        QTimer::singleShot(300, r.Find<QPushButton>("btnStopTest"), [&] {
            QVERIFY(r.page->Running());
            QTest::mouseClick(r.Find<QPushButton>("btnStopTest"), Qt::LeftButton);
        });
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(r.Find<QPushButton>("btnStartTest"), Qt::LeftButton);
        QVERIFY(took.elapsed() < 5000);
        QCOMPARE(Column(r.Find<QTableWidget>("stgrSteps"), 1), (QStringList{"ABORTED", "SKIPPED"}));
        QCOMPARE(r.page->LastRun()->outcome, Outcome::Aborted);
    }

    // The History tab: the day's yield, the runs, a run's steps on
    // double-click, the serial filter, and Report… for a picked run (PDF by
    // its filter) and for the last run (HTML).
    void theHistoryShowsARunsStepsAndSavesItsReport()
    {
        ProductionTestPage::RememberPlan(torvikPlan.toStdString());
        SimOptions options = Unit();
        options.faults.temperatureC = 75;
        Rig r(options);
        QVERIFY(r.Connect());
        QVERIFY(!r.Find<QPushButton>("btnReportLast")->isEnabled()); // no run yet
        auto* serial = r.Find<QLineEdit>("edLabelSerial");
        serial->setText("00QGLJ");
        QTest::mouseClick(r.Find<QPushButton>("btnStartTest"), Qt::LeftButton);
        QCOMPARE(r.Text("lblVerdict"), QString("FAIL"));

        r.Find<QTabWidget>("tabsProductionView")->setCurrentIndex(1);
        QVERIFY2(r.Text("lblDayYield").startsWith("Today: first pass "), qPrintable(r.Text("lblDayYield")));
        auto* runs = r.Find<QTableWidget>("stgrRuns");
        QVERIFY(runs->rowCount() >= 1);
        QCOMPARE(runs->item(0, 2)->text(), QString("FAIL"));
        QCOMPARE(runs->item(0, 0)->data(Qt::UserRole).toString().toStdString(), r.page->LastRun()->runId);
        Shot(*r.h, "history-runs");

        // A run's steps: a row for each step, then one per measurement, the failed ones in red.
        auto* steps = r.Find<QTableWidget>("stgrRunSteps");
        emit runs->cellDoubleClicked(0, 0);
        QVERIFY(steps->rowCount() > 11);
        const QStringList names = Column(steps, 0);
        const int status = static_cast<int>(names.indexOf(QRegularExpression("^status: temperature .*")));
        const int temperature = static_cast<int>(names.indexOf("  temperature"));
        QVERIFY2(status >= 0 && temperature > status, qPrintable(names.join("|")));
        QCOMPARE(steps->item(status, 3)->text(), QString("FAIL"));
        QCOMPARE(steps->item(temperature, 1)->text(), QString("75 °C"));
        QCOMPARE(steps->item(temperature, 2)->text(), QString("[10, 60] °C"));
        QCOMPARE(steps->item(temperature, 3)->text(), QString("FAIL"));
        QCOMPARE(steps->item(temperature, 0)->foreground().color(), QColor(220, 30, 30));
        QCOMPARE(steps->item(temperature - 1, 0)->foreground().color(), QColor(0, 0, 0));
        QCOMPARE(Column(steps, 3).last(), QString("SKIPPED"));
        QVERIFY(r.Text("lblRunTitle").endsWith("FAIL"));
        Shot(*r.h, "history-steps");

        // Report… of the picked run: the PDF filter makes a PDF of a bare name.
        runs->setCurrentCell(0, 0);
        const size_t messages = r.h.dialogs.Messages().size();
        const QString pdf = scratch.path() + "/picked";
        r.h.dialogs.saveAnswers.push_back(FileChoice{pdf.toStdString(), 2});
        QTest::mouseClick(r.Find<QPushButton>("btnRunReport"), Qt::LeftButton);
        QVERIFY(ReadText(pdf + ".pdf").startsWith("%PDF"));
        // ... and of the last run from the Test tab, as HTML.
        const QString html = scratch.path() + "/last.HTML";
        r.h.dialogs.saveAnswers.push_back(FileChoice{html.toStdString(), 2});
        QTest::mouseClick(r.Find<QPushButton>("btnReportLast"), Qt::LeftButton);
        const QString report = ReadText(html);
        QVERIFY(report.contains("00QGLJ"));
        QVERIFY(report.contains("[10, 60]"));
        QCOMPARE(r.h.dialogs.Messages().size(), messages);
        Shot(*r.h, "history-report-saved");

        // The serial filter.
        auto* filter = r.Find<QLineEdit>("edHistorySerial");
        filter->setText("NO-SUCH-UNIT");
        QTest::keyClick(filter, Qt::Key_Return);
        QCOMPARE(runs->rowCount(), 0);
        filter->setText(QString::fromStdString(r.page->LastRun()->unit.decodedSerial));
        QTest::keyClick(filter, Qt::Key_Return);
        QVERIFY(runs->rowCount() >= 1);
    }

    // A plant's server out of reach: the run goes on, the operator is told
    // the record is kept on the station, the history marks it, the page says
    // it waits to be sent, and no password shows.
    void aRunThePlantCannotTakeIsKeptAndSaidSo()
    {
        const QByteArray before = qgetenv("K417_DB");
        qputenv("K417_DB", "postgresql://qa:hunter2@127.0.0.1:1/k417?connect_timeout=1");
        qputenv("K417_SPOOL", (scratch.path() + "/spool.sqlite").toUtf8());
        const QString plan = scratch.path() + "/short.toml";
        std::ofstream(plan.toStdString()) << "[plan]\nname = \"short\"\n[[step]]\nkind = \"identify\"\n"
                                             "[[step]]\nkind = \"status\"\ntemperature = [10, 60]\n";
        ProductionTestPage::RememberPlan(plan.toStdString());
        {
            Rig r;
            QVERIFY(r.Connect());
            QTest::mouseClick(r.Find<QPushButton>("btnStartTest"), Qt::LeftButton);
            QCOMPARE(r.Text("lblVerdict"), QString("PASS"));
            QVERIFY2(r.Text("lblReason").contains(kSpooledMessage), qPrintable(r.Text("lblReason")));
            Shot(*r.h, "production-spooled");
            r.Find<QTabWidget>("tabsProductionView")->setCurrentIndex(1);
            auto* runs = r.Find<QTableWidget>("stgrRuns");
            QCOMPARE(runs->rowCount(), 1);
            QVERIFY(runs->item(0, 4)->text().endsWith("(kept here)"));
            QVERIFY2(r.Text("lblStoreState").startsWith(QString("1 run ") + kSpooledMessage),
                     qPrintable(r.Text("lblStoreState")));
            QCOMPARE(r.Find<QLineEdit>("edStoreLocation")->text(),
                     QString("postgresql://qa@127.0.0.1:1/k417?connect_timeout=1"));
            for (QLabel* label : r.h->findChildren<QLabel*>())
                QVERIFY(!label->text().contains("hunter2") && !label->toolTip().contains("hunter2"));
            Shot(*r.h, "history-spooled");
        }
        qputenv("K417_DB", before);
        qunsetenv("K417_SPOOL");
    }

    // The page's own setting, when neither --db nor K417_DB name a store.
    void theStoreSettingIsUsedAndRemembered()
    {
        const QByteArray before = qgetenv("K417_DB");
        qunsetenv("K417_DB");
        const QString chosen = scratch.path() + "/chosen.sqlite";
        {
            WindowHarness h({.production = true});
            auto* page = static_cast<ProductionTestPage*>(h->PageContent(PageId::tabProduction));
            auto* edit = h.Find<QLineEdit>("edStoreLocation");
            edit->setText(chosen);
            QTest::mouseClick(h.Find<QPushButton>("btnUseStore"), Qt::LeftButton);
            QCOMPARE(QString::fromStdString(page->StoreLocation()), chosen);
            QVERIFY(QFileInfo::exists(chosen));
        }
        {
            WindowHarness again({.production = true});
            auto* page = static_cast<ProductionTestPage*>(again->PageContent(PageId::tabProduction));
            QCOMPARE(QString::fromStdString(page->StoreLocation()), chosen);
            // A plant's URI: used as typed, shown and remembered without its password.
            qputenv("K417_SPOOL", (scratch.path() + "/setting-spool.sqlite").toUtf8());
            auto* edit = again.Find<QLineEdit>("edStoreLocation");
            edit->setText("postgresql://qa:hunter2@127.0.0.1:1/k417?connect_timeout=1");
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(page->StoreLocation(), std::string("postgresql://qa:hunter2@127.0.0.1:1/k417?connect_timeout=1"));
            QCOMPARE(edit->text(), QString("postgresql://qa@127.0.0.1:1/k417?connect_timeout=1"));
            QCOMPARE(QSettings().value("production/store").toString(),
                     QString("postgresql://qa@127.0.0.1:1/k417?connect_timeout=1"));
            // Enter again on the shown text keeps the location in use, password and all.
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(page->StoreLocation(), std::string("postgresql://qa:hunter2@127.0.0.1:1/k417?connect_timeout=1"));
            qunsetenv("K417_SPOOL");
        }
        QSettings().remove("production/store");
        qputenv("K417_DB", before);
    }
};

QTEST_MAIN(ProductionPageTest)
#include "test_ui_production.moc"
