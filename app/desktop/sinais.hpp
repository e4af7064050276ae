// The quit signals: SIGTERM (as at log-out), SIGINT and SIGHUP. They quit the way the tray's
// "Sair" does, with status 0, from the first moment of a start to the last of the process:
// - before the loop runs nothing is held, so a quit signal ends the process at once;
// - while the loop runs, the first one wakes the loop, which starts the quit;
// - once the quit is under way (after "Sair", the restart after an update, a first signal, or
//   after the loop), the first one leaves the orderly end to finish: a token refresh whose
//   request has left is stored, and a credential being stored or removed is;
// - the second quit signal the process receives ends it at once, status 0, whenever it comes;
//   but the first SIGHUP and the first SIGTERM count as one: the end of a login session sends
//   both, one right behind the other (the same signal twice, or SIGINT after either, ends it).
// The handler is in place before any library of the program is initialised (the launcher starts
// the program with these signals blocked, so one sent while the libraries load waits for it).
#pragma once

#include <csignal>
#include <functional>

namespace korvane::desktop::sinais {

inline constexpr int DE_SAIDA[] = {SIGTERM, SIGINT, SIGHUP};

// From now on a first quit signal no longer ends the process: `ao_sinal` runs on the main
// thread, in the default main context's loop, for each quit signal but the one that ends the
// process. Called once, by the running instance, before its loop starts.
void acompanhar_no_laco(std::function<void()> ao_sinal);

// Runs `acao` with the quit signals blocked on the calling thread; a program that it starts
// begins with them blocked (its own handling lets them through). A quit signal that comes
// meanwhile is handled by another thread of the process.
void com_sinais_bloqueados(const std::function<void()>& acao);

}  // namespace korvane::desktop::sinais
