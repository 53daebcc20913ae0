#pragma once

// Joins the configuration model (dmMain) and the connection manager both ways: the model
// reaches the link through the manager (jobs, link state, module type, following), and the
// manager's sequences report to the model (program events, identification, privileges, lock,
// module type). The program's start-up and the command-line tool both use it.
class TConnectionManager;
class TdmMain;

// Both objects must stay until UnwireConnectionManager (or until the manager is destroyed
// and the model no longer starts jobs).
void WireConnectionManager(TConnectionManager &_Manager, TdmMain &_Main);
// Undoes the wiring, so neither side calls the other any more.
void UnwireConnectionManager(TConnectionManager &_Manager, TdmMain &_Main);
