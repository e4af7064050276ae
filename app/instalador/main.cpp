// korvane-instalador: the package's own update installer, started by the desktop program as
// `pkexec korvane-instalador <package> <version>`. Runs as root: it checks and installs a private
// copy of the package (korvane/atualizacao/instalacao.hpp), opening the package with the rights
// of the person who ran pkexec, prints one line and ends with the refusal's status. A signal
// that would end it (Ctrl+C, the terminal closing, a kill) only interrupts the run: the copy is
// removed and nothing is installed. The terminal's stop keys do not stop it, and the package
// tools it starts run in sessions of their own, out of the terminal's reach: a key pressed
// while one runs waits for its end, and once the system's installer runs, its result is what
// the run reports. It and the package tools run with the system's resource limits (those of
// the init process), not with the ones pkexec passes on from the person's session; the control
// group it was started in stays the person's. Its paths are fixed when it is built; the
// installed version is the higher of dpkg's record of the package and its own.
//
// The test build (korvane-instalador-teste, KORVANE_INSTALADOR_DE_TESTE) takes its key and
// private folder from KORVANE_TESTE_CHAVE and KORVANE_TESTE_PASTA_PRIVADA, so that each test has
// its own and none touches the machine's, and never installs anything: its system installer
// always fails with status 100.
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <korvane/atualizacao/instalacao.hpp>
#include <korvane/atualizacao/manifesto.hpp>

#include "korvane/app/plataforma/processo.hpp"

namespace {

namespace at = korvane::atualizacao;
namespace pf = korvane::app::plataforma;

constexpr const char* APT_GET = "/usr/bin/apt-get";
constexpr const char* DPKG = "/usr/bin/dpkg";
constexpr const char* DPKG_QUERY = "/usr/bin/dpkg-query";

std::optional<std::string> ler_campos(const std::filesystem::path& pacote) {
    const std::vector<std::string> args = {"--field", pacote.string(), "Package", "Architecture", "Version"};
    auto saida = pf::executar_programa_com_status(at::DPKG_DEB, args, at::LIMITE_CAMPOS, pf::Grupo::proprio);
    if (!saida || saida->status != 0) return std::nullopt;
    return std::move(saida->saida);
}

// apt-get when the system has it (it also brings missing dependencies), else dpkg. It runs to
// its end, however long it takes (it may wait for the network): a package installation cut
// midway could leave the system's package database broken.
int instalar(const std::filesystem::path& pacote) {
#ifdef KORVANE_INSTALADOR_DE_TESTE
    (void)pacote;
    return 100;
#else
    const bool apt = access(APT_GET, X_OK) == 0;
    const std::vector<std::string> args =
        apt ? std::vector<std::string>{"install", "-y", pacote.string()} : std::vector<std::string>{"-i", pacote.string()};
    const auto saida = pf::executar_programa_com_status(apt ? APT_GET : DPKG, args, pf::SEM_LIMITE, pf::Grupo::proprio);
    return saida ? saida->status : 1;
#endif
}

// The installed version: what dpkg records for the package (its "~pre" read back as "-pre"), or
// this program's own version when that is higher or dpkg has no record.
std::string versao_instalada() {
    const std::string propria = KORVANE_VERSAO;
    const std::vector<std::string> args = {"-W", "-f=${Version}", std::string(at::PACOTE_DEBIAN)};
    auto saida = pf::executar_programa_com_status(DPKG_QUERY, args, at::LIMITE_CAMPOS, pf::Grupo::proprio);
    if (!saida || saida->status != 0) return propria;
    std::string texto = std::move(saida->saida);
    if (const auto til = texto.find('~'); til != std::string::npos) texto[til] = '-';
    const auto registrada = at::ler_versao(texto);
    const auto minha = at::ler_versao(propria);
    if (!registrada || (minha && *minha > *registrada)) return propria;
    return registrada->texto();
}

// The person who ran pkexec: the user id pkexec gives in PKEXEC_UID (decimal), and their
// primary group from the user database.
std::optional<at::Usuario> quem_pediu() {
    const char* texto = getenv("PKEXEC_UID");
    if (!texto || !*texto) return std::nullopt;
    const char* fim = texto + std::strlen(texto);
    uid_t uid = 0;
    if (const auto [resto, erro] = std::from_chars(texto, fim, uid); erro != std::errc() || resto != fim)
        return std::nullopt;
    const passwd* conta = getpwuid(uid);
    if (!conta) return std::nullopt;
    return at::Usuario{uid, conta->pw_gid};
}

// Every resource limit to what the system's init process (process 1) runs with, for this
// program and so for the package tools it starts: pkexec passes on the person's limits (a
// shell's ulimit), and a tool cut by one of them would make a valid package look like another
// one, or stop an installation midway. A limit that cannot be read keeps its present value; one
// that cannot be set as init has it (raising a hard limit takes CAP_SYS_RESOURCE) goes as near
// as it may, up to its present hard limit. One exception: the soft limit on open files is at
// most ARQUIVOS_ABERTOS, what the system gives its services and sessions. Init's own can be
// about a billion, and a tool that closes every descriptor up to its soft limit (a maintainer
// script's daemon started in the background) would make that many calls; the hard limit stays
// init's, so a tool that needs more may still raise its own.
void adotar_limites_do_sistema() {
    static constexpr rlim_t ARQUIVOS_ABERTOS = 1024;
    static constexpr __rlimit_resource recursos[] = {
        RLIMIT_CPU, RLIMIT_FSIZE, RLIMIT_DATA, RLIMIT_STACK, RLIMIT_CORE, RLIMIT_RSS,
        RLIMIT_NPROC, RLIMIT_NOFILE, RLIMIT_MEMLOCK, RLIMIT_AS, RLIMIT_LOCKS, RLIMIT_SIGPENDING,
        RLIMIT_MSGQUEUE, RLIMIT_NICE, RLIMIT_RTPRIO, RLIMIT_RTTIME,
    };
    static_assert(std::size(recursos) == RLIM_NLIMITS, "every resource limit the system knows");
    for (const auto recurso : recursos) {
        rlimit do_sistema{};
        rlimit atual{};
        if (prlimit(1, recurso, nullptr, &do_sistema) != 0 || getrlimit(recurso, &atual) != 0) continue;
        if (recurso == RLIMIT_NOFILE) do_sistema.rlim_cur = std::min(do_sistema.rlim_cur, ARQUIVOS_ABERTOS);
        if (setrlimit(recurso, &do_sistema) == 0) continue;
        const rlimit proximo{std::min(do_sistema.rlim_cur, atual.rlim_max), std::min(do_sistema.rlim_max, atual.rlim_max)};
        setrlimit(recurso, &proximo);
    }
}

volatile sig_atomic_t sinal_recebido = 0;

extern "C" void ao_sinal(int numero) { sinal_recebido = numero; }

// Every signal whose default would end the program only marks the run as interrupted (the
// installation stops at its next step and removes its copy). The terminal's stops (Ctrl+Z, and
// SIGTTIN and SIGTTOU for a background job that uses the terminal) are ignored: a run stopped
// there would hold its root-owned copy and its lock for as long as it stays stopped; the package
// tools, in sessions of their own, are out of the terminal's reach (pf::Grupo::proprio). Left
// as they are: the signals a fault of this program raises (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGTRAP, SIGSYS, SIGABRT), and SIGKILL and SIGSTOP, which cannot be caught.
void interromper_com_sinais() {
    struct sigaction acao {};
    acao.sa_handler = ao_sinal;
    acao.sa_flags = SA_RESTART;
    sigfillset(&acao.sa_mask);
    for (const int numero : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                             SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
        sigaction(numero, &acao, nullptr);
    for (int numero = SIGRTMIN; numero <= SIGRTMAX; ++numero) sigaction(numero, &acao, nullptr);
    acao.sa_handler = SIG_IGN;
    for (const int numero : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaction(numero, &acao, nullptr);
}

int terminar(at::Recusa recusa, const std::string& mensagem) {
    std::printf("%s\n", mensagem.c_str());
    return static_cast<int>(recusa);
}

}  // namespace

int main(int argc, char** argv) {
    adotar_limites_do_sistema();
    interromper_com_sinais();
    umask(077);
    // Only pkexec starts it: as root, with the invoking user's id in PKEXEC_UID.
    const auto usuario = quem_pediu();
    if (argc != 3 || geteuid() != 0 || !usuario)
        return terminar(at::Recusa::uso, std::string(at::texto_da_recusa(at::Recusa::uso)));
#ifdef KORVANE_INSTALADOR_DE_TESTE
    const char* chave = getenv("KORVANE_TESTE_CHAVE");
    const char* pasta_privada = getenv("KORVANE_TESTE_PASTA_PRIVADA");
    const std::filesystem::path caminho_chave = chave ? chave : "";
    const std::filesystem::path caminho_pasta_privada = pasta_privada ? pasta_privada : "";
#else
    const std::filesystem::path caminho_chave = KORVANE_CHAVE_INSTALADA;
    const std::filesystem::path caminho_pasta_privada = KORVANE_PASTA_PRIVADA;
#endif
    // The package tools run with a known environment and never ask anything.
    clearenv();
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    setenv("DEBIAN_FRONTEND", "noninteractive", 1);

    const at::PedidoInstalacao pedido{
        .pacote = argv[1],
        .versao = argv[2],
        .usuario = usuario,
        .chave = caminho_chave,
        .pasta_privada = caminho_pasta_privada,
        .versao_instalada = versao_instalada(),
        .interrompido = [] { return sinal_recebido != 0; },
        .ler_campos = ler_campos,
        .instalar = instalar,
    };
    const auto resultado = at::instalar_verificado(pedido);
    return terminar(resultado.recusa, resultado.mensagem);
}
