#include "ProcessActions.h"

ProcessActions::ProcessActions(TopMonitor &monitor)
    : m_monitor(monitor)
{
}

ProcessActions::~ProcessActions() = default;
