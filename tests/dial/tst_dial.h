/*
 * Declares two QtTest classes whose private slots are the test cases, one for the tree of
 * phonebook entries and one for the active connection pane. QTest calls the slots in declaration
 * order, and a slot ending in _data supplies the rows for the slot of the same name without that
 * ending.
 */
#pragma once

#include <QObject>

class TreeViewTest : public QObject {
    Q_OBJECT
private slots:
    void entriesAppearSortedWithTheirItems();
    void emptyPhonebookGivesEmptyTree();
    void refreshRemovesEntriesThatLeftThePhonebook();
    void refreshWithLoadingKeepsExistingTexts();
    void statisticsRoundTripThroughTheRegistry();
    void backslashInANameIsKeptEscaped();
    void loadStatisticsSkipsWhatItCannotUse();
    void vanishedEntriesLoseTheirStatisticsAtSave();
    void enumerationRetriesWithTheCountAfter603();
    /* Paired with its test by name alone; rename both together, or QFETCH finds no table. */
    void enumerationFailureIsReportedAndTreeKept_data();
    void enumerationFailureIsReportedAndTreeKept();
    void statisticsAreReadByTheFirstRefreshThatSucceeds();
    void updatesForUnknownNamesDoNothing();
    void skipToggleAndCheckMark();
    void providerAssignmentAndQueries();
    void longTextsAreCutWithoutSplittingACharacter();
    void commandEnabling_data();
    void commandEnabling();
    void refreshCommandPicksUpNewEntries();
    void contextMenu_data();
    void contextMenu();
    void contextMenuGreysDialCommandsWhenBusy_data();
    void contextMenuGreysDialCommandsWhenBusy();
    void dropHighlightFollowsSelection();
    void selectorAcrossTopAndTreeBelow();
    void focusSelectsAnItemWhenNoneIs();
};

class ActiveConnViewTest : public QObject {
    Q_OBJECT
private slots:
    void documentSeesTheRecordWhilePaneLives();
    void paneTakesFocusOnClick();
};
