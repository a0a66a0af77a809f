/*
 * Drives a property sheet through its tabs and buttons and checks, by one log shared by all pages,
 * which hooks the sheet calls and in what order. The pages append "title:event" to that log, so a
 * single comparison covers both the calls and their sequence across pages. Tests build a Sheet,
 * switch tabs or click, and clear the log first where only the later calls matter.
 */
#include "common/CPropertyPage.h"
#include "frame/CMainProp.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// A page that writes down what the sheet asks of it, in one log shared by all pages.
class RecordingPage : public CPropertyPage {
public:
    RecordingPage(const QString& title, QStringList& log) : CPropertyPage(title), m_log(log) {}

    void OnInitDialog() override { m_log << Title() + ":init"; }
    bool OnKillActive() override {
        m_log << Title() + ":kill";
        // The entry is logged before the answer is given, so a refusal leaves a trace too.
        return m_acceptKill;
    }
    void OnOK() override {
        m_log << Title() + ":ok";
        SetModified(false);
    }
    void OnCancel() override { m_log << Title() + ":cancel"; }

    QStringList& m_log;
    bool m_acceptKill = true;
};

QPushButton* Button(CMainProp& sheet, QDialogButtonBox::StandardButton which) {
    return sheet.findChild<QDialogButtonBox*>()->button(which);
}

void ShowPage(CMainProp& sheet, int index) {
    sheet.findChild<QTabWidget*>()->setCurrentIndex(index);
}

// A shown sheet with pages A, B and C; only A has been shown.
struct Sheet {
    Sheet() : sheet(QStringLiteral("Dialvane 95 Properties"), nullptr) {
        for (const char* title : {"A", "B", "C"}) {
            pages << new RecordingPage(QString::fromLatin1(title), log);
            sheet.AddPage(pages.back());
        }
        // A copy taken before show() keeps what adding the pages alone had caused.
        beforeShow = log;
        sheet.show();
    }
    // Declared ahead of the sheet so that it is destroyed after it; the pages refer to this list.
    QStringList log;
    QStringList beforeShow;
    CMainProp sheet;
    QList<RecordingPage*> pages;
};

} // namespace

class TestMainProp : public QObject {
    Q_OBJECT

private slots:
    void pagesAreBuiltWhenFirstShown() {
        Sheet s;
        QCOMPARE(s.sheet.windowTitle(), QStringLiteral("Dialvane 95 Properties"));
        QCOMPARE(s.pages[0]->parentWidget()->window(), &s.sheet);
        QVERIFY(s.beforeShow.isEmpty());
        QCOMPARE(s.log, QStringList{"A:init"});
        QVERIFY(!s.pages[1]->IsInitialized());
        ShowPage(s.sheet, 2);
        ShowPage(s.sheet, 0);
        ShowPage(s.sheet, 2);
        // Leaving C and coming back to A adds no second "A:init": a page is built once.
        QCOMPARE(s.log, (QStringList{"A:init", "A:kill", "C:init", "C:kill", "A:kill"}));
    }

    void applyFollowsTheChangedMarks() {
        Sheet s;
        QPushButton* apply = Button(s.sheet, QDialogButtonBox::Apply);
        QCOMPARE(apply->text(), QStringLiteral("&Apply"));
        QVERIFY(!apply->isEnabled());
        ShowPage(s.sheet, 1);
        s.pages[0]->SetModified();
        s.pages[1]->SetModified();
        QVERIFY(apply->isEnabled());
        s.pages[0]->SetModified(false);
        // B is still marked, so clearing A alone must not grey the button.
        QVERIFY(apply->isEnabled());
        s.log.clear();
        apply->click();
        QVERIFY(!apply->isEnabled());
        QVERIFY(s.sheet.isVisible());
        // Only the page in front is asked to be left, but A is written although its mark was
        // cleared. C was not built and gets no call.
        QCOMPARE(s.log, (QStringList{"B:kill", "A:ok", "B:ok"}));
    }

    void okWritesEveryBuiltPage() {
        Sheet s;
        ShowPage(s.sheet, 2);
        s.log.clear();
        Button(s.sheet, QDialogButtonBox::Ok)->click();
        QCOMPARE(s.log, (QStringList{"C:kill", "A:ok", "C:ok"}));
        QCOMPARE(s.sheet.result(), int(QDialog::Accepted));
        QVERIFY(!s.sheet.isVisible());
    }

    void aPageThatRefusesToBeLeftKeepsTheSheet() {
        Sheet s;
        s.pages[0]->m_acceptKill = false;
        ShowPage(s.sheet, 1);
        // The refusal puts the sheet back on A before B is built.
        QCOMPARE(s.sheet.CurrentPage(), s.pages[0]);
        QVERIFY(!s.pages[1]->IsInitialized());
        s.log.clear();
        Button(s.sheet, QDialogButtonBox::Ok)->click();
        // No "A:ok" follows, so a refusal stops the writing as well as the closing.
        QCOMPARE(s.log, QStringList{"A:kill"});
        QVERIFY(s.sheet.isVisible());
    }

    void cancelWritesNothing_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Escape key") << true;
    }
    void cancelWritesNothing() {
        QFETCH(bool, escape);
        Sheet s;
        ShowPage(s.sheet, 1);
        s.pages[1]->SetModified();
        s.log.clear();
        if (escape)
            QTest::keyClick(&s.sheet, Qt::Key_Escape);
        else
            Button(s.sheet, QDialogButtonBox::Cancel)->click();
        // Pages are not asked whether they may be left, and the unbuilt C is passed over.
        QCOMPARE(s.log, (QStringList{"A:cancel", "B:cancel"}));
        QCOMPARE(s.sheet.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestMainProp)
#include "tst_mainprop.moc"
