// Runs a helper program (hyprctl, the package tools) with an argument list, never through a
// shell, within a time bound or without one.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>

namespace korvane::app::plataforma {

// At most this much of the standard output is kept.
inline constexpr std::size_t SAIDA_MAXIMA = 1 << 20;
// The time bound that never comes: the call waits for the program's end, however long it takes.
inline constexpr std::chrono::milliseconds SEM_LIMITE = std::chrono::milliseconds::max();

// Starts `programa` (looked up on PATH) with `argumentos` (without the program name), standard
// input from /dev/null and standard error dropped, and waits for it to end (not for a child it
// leaves running with its output open). Returns its standard output (the first SAIDA_MAXIMA
// bytes), or none when it could not be started or was still running after `limite`, in which
// case it is killed, with its whole process group when that is its own (Grupo::proprio), and
// reaped. The exit status is not examined.
std::optional<std::string> executar_programa(const std::string& programa, std::span<const std::string> argumentos,
                                             std::chrono::milliseconds limite);

// Where the program runs: in this process's process group, or in a group of its own that leads
// a session of its own, with no terminal. There the signals of this process's terminal (Ctrl+C,
// Ctrl+\, Ctrl+Z, the terminal closing: all sent to the terminal's foreground group) never reach
// it: no process can make its group the terminal's foreground group (tcsetpgrp takes only a
// group of the terminal's session), and a stop that reached it while it was being started, still
// in this process's group, is discarded, since its group is orphaned. Such a program also starts
// with no signal blocked and every signal at its default, except SIGTTIN and SIGTTOU, which it
// gets as this process has them.
enum class Grupo { deste_processo, proprio };

// The same, also giving the exit status (128 + the signal's number when a signal ended it).
struct SaidaPrograma {
    int status = 0;
    std::string saida;
};
std::optional<SaidaPrograma> executar_programa_com_status(const std::string& programa,
                                                          std::span<const std::string> argumentos,
                                                          std::chrono::milliseconds limite,
                                                          Grupo grupo = Grupo::deste_processo);

}  // namespace korvane::app::plataforma
