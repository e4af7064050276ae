// One handler for the quit signals, for the whole life of the process: it counts them, ends the
// process at once when nothing is held yet or on the second one, and otherwise wakes the loop
// through an eventfd (nothing else runs in the handler).
#include "sinais.hpp"

#include <glib-unix.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace korvane::desktop::sinais {

namespace {

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "the handler reads and counts without locks");

std::atomic<int> recebidos{0};
// The quit signals received so far, one bit each.
std::atomic<unsigned> vistos{0};
constexpr unsigned FIM_DA_SESSAO = (1u << SIGTERM) | (1u << SIGHUP);
// The eventfd that the loop watches; -1 until the running instance's loop is about to start. It
// stays open to the end of the process: after the loop nobody reads it, and a first signal then
// only counts.
std::atomic<int> aviso{-1};
std::function<void()> chamada;

extern "C" void ao_sinal_de_saida(int sinal) {
    const int erro = errno;
    const unsigned este = 1u << sinal;
    const unsigned antes = vistos.fetch_or(este);
    // The end of a login session sends SIGTERM with SIGHUP right behind it (pending together,
    // they are handled in either order): the pair is one quit, not two.
    if ((este & FIM_DA_SESSAO) && (antes & FIM_DA_SESSAO) && !(antes & este)) {
        errno = erro;
        return;
    }
    const int n = recebidos.fetch_add(1) + 1;
    const int fd = aviso.load();
    if (n >= 2 || fd < 0) _exit(0);
    const std::uint64_t um = 1;
    (void)!write(fd, &um, sizeof um);
    errno = erro;
}

sigset_t conjunto() {
    sigset_t sinais;
    sigemptyset(&sinais);
    for (int sinal : DE_SAIDA) sigaddset(&sinais, sinal);
    return sinais;
}

// The earliest moment this program's own code runs: once the system's loader has mapped the
// libraries, before any library's initialiser and before main. The launcher (korvane-desktop)
// starts the program with the quit signals blocked, and so does the restart after an update, so
// that one sent while the libraries load waits: it is handled here, as soon as they are let
// through.
extern "C" void sinais_desde_o_inicio(int, char**, char**) {
    struct sigaction acao {};
    acao.sa_handler = ao_sinal_de_saida;
    acao.sa_flags = SA_RESTART;
    sigemptyset(&acao.sa_mask);
    for (int sinal : DE_SAIDA) sigaction(sinal, &acao, nullptr);
    const sigset_t sinais = conjunto();
    sigprocmask(SIG_UNBLOCK, &sinais, nullptr);
}
[[gnu::section(".preinit_array"), gnu::used]] constexpr void (*INICIO)(int, char**, char**) = sinais_desde_o_inicio;

gboolean ao_aviso(gint fd, GIOCondition, gpointer) {
    std::uint64_t quantos = 0;
    while (read(fd, &quantos, sizeof quantos) > 0) {
    }
    if (chamada) chamada();
    return G_SOURCE_CONTINUE;
}

}  // namespace

void acompanhar_no_laco(std::function<void()> ao_sinal) {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the eventfd a quit signal keeps ending the process at once, status 0.
    if (fd < 0) return;
    chamada = std::move(ao_sinal);
    g_unix_fd_add(fd, G_IO_IN, ao_aviso, nullptr);
    aviso.store(fd);
}

void com_sinais_bloqueados(const std::function<void()>& acao) {
    const sigset_t sinais = conjunto();
    sigset_t antes;
    pthread_sigmask(SIG_BLOCK, &sinais, &antes);
    acao();
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
}

}  // namespace korvane::desktop::sinais
