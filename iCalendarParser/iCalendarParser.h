#pragma once

// The calendar reader: ICParser::parseCalendar and the records it fills.
#include "ICContentLines.h"
#include "ICDateTime.h"
#include "ICDateValues.h"
#include "ICParser.h"
#include "ICRRule.h"
#include "ICRecords.h"
#include "ICRecurrence.h"
