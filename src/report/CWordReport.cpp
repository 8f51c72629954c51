/*
 * Holds the interface's out-of-line destructor, which is virtual so implementations can be deleted
 * through it.
 */
#include "report/CWordReport.h"

CWordReport::~CWordReport() = default;
