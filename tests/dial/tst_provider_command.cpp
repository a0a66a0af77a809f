// The phonebook tree opens the provider dialog for the selected entry and assigns the entry
// to the provider chosen there.

#include "DialFixture.h"

#include "billing/CProviderInfoDlg.h"
#include "billing/ProviderObj.h"
#include "billing/ProviderStore.h"
#include "common/Commands.h"
#include "common/TreeObj.h"
#include "support/Controls.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

namespace {

CDataObj* Entry(const CRASTreeView& view, const QString& name) {
    return view.Entries().FindByName(name);
}

// Answers the provider dialogs that open while it lives, and counts them.
class ProviderDialogs {
public:
    // Polls every 10 ms for an active provider dialog. Each tick that finds one counts it and
    // calls the answer, so the answer must close the dialog, or the same one is counted again.
    explicit ProviderDialogs(std::function<void(CProviderInfoDlg&)> answer)
        : m_answer(std::move(answer)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The cast gives null for no dialog and for any other modal dialog, so neither is
            // counted nor answered.
            if (auto* dialog = qobject_cast<CProviderInfoDlg*>(QApplication::activeModalWidget())) {
                ++m_opened;
                m_answer(*dialog);
            }
        });
        m_timer.start(10);
    }
    int opened() const { return m_opened; }

private:
    // Held by value, but a lambda that captures by reference still needs its variables to outlive
    // this object.
    std::function<void(CProviderInfoDlg&)> m_answer;
    QTimer m_timer;
    int m_opened = 0;
};

QComboBox* ProviderList(CProviderInfoDlg& dialog) {
    return ControlById<QComboBox>(&dialog, CProviderInfoDlg::IDC_PROVIDERS);
}

// A name that is not in the list gives index -1, which leaves the list with no selection instead
// of reporting an error.
void Choose(CProviderInfoDlg& dialog, const QString& name) {
    QComboBox* list = ProviderList(dialog);
    list->setCurrentIndex(list->findText(name));
}

} // namespace

class TestProviderCommand : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void doubleClickOpensOnProviderAndBillingItems_data();
    void doubleClickOpensOnProviderAndBillingItems();
    void commandAssignsTheChosenProviderOnOk_data();
    void commandAssignsTheChosenProviderOnOk();
    void providerCreatedInTheDialogIsAssigned();

private:
    std::unique_ptr<DialFixture> m_fixture;
    std::unique_ptr<CRASTreeView> m_view;
};

// Qt Test runs init() and cleanup() around every test slot and every data row, so each row gets a
// new tree with entries A and B and the same two providers.
void TestProviderCommand::init() {
    m_fixture = std::make_unique<DialFixture>(QStringList{"A", "B"});
    m_view = m_fixture->makeTree();
    QComboBox* selector = m_fixture->frame.ProviderSelector();
    AddProvider(selector, "Primary provider", std::make_unique<CProviderObj>());
    AddProvider(selector, "Net", std::make_unique<CProviderObj>());
}

void TestProviderCommand::cleanup() {
    // The provider objects hang on the selector, which belongs to the fixture's frame, so they are
    // released while it still exists. Then the tree goes, and the fixture it was made from goes
    // last.
    ReleaseProviders(m_fixture->frame.ProviderSelector());
    m_view.reset();
    m_fixture.reset();
}

void TestProviderCommand::doubleClickOpensOnProviderAndBillingItems_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("opens");
    // The provider line and the two billing lines open the dialog; the entry itself and its three
    // counters do not.
    QTest::newRow("entry") << int(ITEM_ENTRY) << false;
    QTest::newRow("provider") << int(ITEM_PROVIDER) << true;
    QTest::newRow("last elapsed") << int(ITEM_LAST_ELAPSED) << true;
    QTest::newRow("last cost") << int(ITEM_LAST_COST) << true;
    QTest::newRow("attempts") << int(ITEM_ATTEMPTS) << false;
    QTest::newRow("connects") << int(ITEM_CONNECTS) << false;
    QTest::newRow("drops") << int(ITEM_DROPS) << false;
}

void TestProviderCommand::doubleClickOpensOnProviderAndBillingItems() {
    QFETCH(int, kind);
    QFETCH(bool, opens);
    CDataObj* b = Entry(*m_view, "B");
    // Ties each item kind to the matching item of entry B, so a row can name a kind. at() throws
    // for a kind that is not listed.
    const std::map<int, QTreeWidgetItem*> items{
        {ITEM_ENTRY, b->m_itemEntry},          {ITEM_PROVIDER, b->m_itemProvider},
        {ITEM_LAST_ELAPSED, b->m_itemElapsed}, {ITEM_LAST_COST, b->m_itemCost},
        {ITEM_ATTEMPTS, b->m_itemAttempts},    {ITEM_CONNECTS, b->m_itemConnects},
        {ITEM_DROPS, b->m_itemDrops}};
    QTreeWidgetItem* item = items.at(kind);
    // The signal below is emitted by hand and moves no selection as a real click would, so the
    // item is selected first.
    m_fixture->selectItem(item);
    ProviderDialogs dialogs([](CProviderInfoDlg& dialog) {
        Choose(dialog, "Net");
        dialog.accept();
    });
    emit m_view->Tree()->itemDoubleClicked(item, 0);
    // A modal dialog has already been answered when the emit returns, so the count is final here.
    // In the rows with no dialog, B keeps the provider it started with.
    QCOMPARE(dialogs.opened(), opens ? 1 : 0);
    QCOMPARE(b->m_providerName, opens ? QString("Net") : QString("Primary provider"));
}

void TestProviderCommand::commandAssignsTheChosenProviderOnOk_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

// The selected item is B's attempts line, not the entry itself, so the command has to work from a
// child item too. Checking A at the end shows that the choice touches only the selected entry.
void TestProviderCommand::commandAssignsTheChosenProviderOnOk() {
    QFETCH(bool, ok);
    CDataObj* a = Entry(*m_view, "A");
    CDataObj* b = Entry(*m_view, "B");
    m_fixture->selectItem(b->m_itemAttempts);
    QString shownAtOpening;
    ProviderDialogs dialogs([&](CProviderInfoDlg& dialog) {
        // Read before the choice is changed, to check that the dialog opens on the provider the
        // entry already has.
        shownAtOpening = ProviderList(dialog)->currentText();
        Choose(dialog, "Net");
        ok ? dialog.accept() : dialog.reject();
    });
    QVERIFY(m_view->OnCommand(ID_PROVIDER_INFO));
    QCOMPARE(dialogs.opened(), 1);
    QCOMPARE(shownAtOpening, QString("Primary provider"));
    QCOMPARE(b->m_itemProvider->text(0),
             ok ? QString("Provider: Net") : QString("Provider: Primary provider"));
    QCOMPARE(a->m_providerName, QString("Primary provider"));
}

// New, a name and one OK are enough: that single accept both adds "Metro" to the providers and
// assigns it to the selected entry.
void TestProviderCommand::providerCreatedInTheDialogIsAssigned() {
    CDataObj* a = Entry(*m_view, "A");
    m_fixture->selectItem(a->m_itemEntry);
    ProviderDialogs dialogs([](CProviderInfoDlg& dialog) {
        ControlById<QPushButton>(&dialog, CProviderInfoDlg::IDC_NEW)->click();
        ControlById<QLineEdit>(&dialog, CProviderInfoDlg::IDC_NEW_NAME)->setText("Metro");
        dialog.accept();
    });
    QVERIFY(m_view->OnCommand(ID_PROVIDER_INFO));
    QCOMPARE(a->m_itemProvider->text(0), QString("Provider: Metro"));
    QComboBox* selector = m_fixture->frame.ProviderSelector();
    QStringList names;
    for (int index = 0; index < selector->count(); ++index)
        names << selector->itemText(index);
    // The providers were added as "Primary provider" and then "Net", yet the list is expected in
    // alphabetical order, with "Metro" sorted in at the front.
    QCOMPARE(names, (QStringList{"Metro", "Net", "Primary provider"}));
    // A name in the list is not enough; a provider must also be found under it.
    QVERIFY(FindProvider(selector, "Metro"));
}

QTEST_MAIN(TestProviderCommand)
#include "tst_provider_command.moc"
