#pragma once

#include <memory>
#include <vector>

// An owning list of records: the list deletes its records.
template <class T> using CRecordList = std::vector<std::unique_ptr<T>>;
