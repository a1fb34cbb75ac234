#pragma once
// One association with an archive: echo, the C-FIND of `identifier` and the
// conversion of the responses into entries appended to `result`.
// @throw std::invalid_argument, std::out_of_range when the port text is not
// a number (the caller turns that into one log line).
#include <vector>

#include "pacs/dicomentry.h"
#include "pacs/dicomserverinfo.h"

class DcmDataset;

void QueryImpl(DicomServerInfo server, DcmDataset identifier, std::vector<DicomEntry>* result);
