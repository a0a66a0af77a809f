#pragma once

class QWidget;

// Gives a dialog's mnemonics the effect they have in the dialogs users know: a button's
// mnemonic focuses the button and clicks it at once, so the keys typed next reach what the
// click opened; a label's mnemonic selects the text of its edit, so typing replaces it,
// also when the edit has the focus already. Call once all controls exist.
void UseDialogMnemonics(QWidget* dialog);
