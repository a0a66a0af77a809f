/*
 * Tests one character at a time, so "1.2.3" passes while signs, commas and blanks are refused.
 */
#pragma once

#include "common/CFilterEdit.h"

// Hours and rates: digits and ".".
class CNumberEdit : public CFilterEdit {
    Q_OBJECT
public:
    using CFilterEdit::CFilterEdit;

protected:
    bool AcceptsChar(char16_t ch) const override {
        return (ch >= u'0' && ch <= u'9') || ch == u'.';
    }
};
