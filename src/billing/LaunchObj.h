#pragma once

#include "billing/FixedText.h"
#include "common/RecordRoot.h"

#include <cstdint>

// One application to open after connecting, and how to recognise and close it.
class CLaunchObj : public CRecordRoot {
public:
    // Schema 0 files predate the current launch item and are refused.
    static constexpr uint16_t Schema = 1;

    const char* GetRuntimeClass() const override { return "CLaunchObj"; }
    uint16_t GetSchema() const override { return Schema; }
    void Serialize(CArchive& archive) override;

    CFixedText<256> m_application;
    CFixedText<256> m_parameters;
    CFixedText<256> m_directory;
    uint16_t m_showMode = 0;
    uint16_t m_delay = 0; // seconds
    CFixedText<256> m_windowTitle;
    uint8_t m_multiple = 0;
    uint8_t m_closeOnEnd = 1;
};
