// The controller's process actions: each hands the chosen entry to ProcessActions, which
// recovers the process from the texts around it.
#include "Controller.h"
#include "ProcessActions.h"

void Controller::chooseProcess(QAction *sender)
{
    m_processActions->chooseProcess(sender);
}

void Controller::showProcessInFinder(QAction *sender)
{
    m_processActions->showProcessInFinder(sender);
}

void Controller::quitProcess(QAction *sender)
{
    m_processActions->quitProcess(sender, currentModifiers());
}

void Controller::killProcess(QAction *sender)
{
    m_processActions->killProcess(sender);
}

void Controller::killProcessAsRoot(QAction *sender)
{
    m_processActions->killProcessAsRoot(sender);
}

std::optional<QString> Controller::processPathStringForMenuItem(QAction *sender)
{
    return m_processActions->processPathStringForMenuItem(sender);
}

QString Controller::processNumberStringForMenuItem(QAction *sender)
{
    return ProcessActions::processNumberStringForMenuItem(sender);
}
