#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvane/app/plataforma/processo.hpp"
#include "processos_vistos.hpp"

namespace pf = korvane::app::plataforma;
using namespace std::chrono_literals;

namespace {

TEST(JanelaProcesso, ColetaSaidaEArgumentosChegamSemShell) {
    auto saida = pf::executar_programa("printf", std::vector<std::string>{"%s|", "a b", "$HOME", ";", "*"}, 5s);
    ASSERT_TRUE(saida.has_value());
    EXPECT_EQ(*saida, "a b|$HOME|;|*|");
}

TEST(JanelaProcesso, StatusDeSaidaNaoImporta) {
    auto saida = pf::executar_programa("false", {}, 5s);
    ASSERT_TRUE(saida.has_value());
    EXPECT_EQ(*saida, "");
}

TEST(JanelaProcesso, ProgramaInexistente) {
    EXPECT_FALSE(pf::executar_programa("korvane-programa-que-nao-existe", {}, 5s).has_value());
}

TEST(JanelaProcesso, TempoEsgotadoMataOProcesso) {
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(pf::executar_programa("sleep", std::vector<std::string>{"30"}, 200ms).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
}

TEST(JanelaProcesso, SaidaLimitada) {
    auto saida = pf::executar_programa("head", std::vector<std::string>{"-c", "3000000", "/dev/zero"}, 10s);
    ASSERT_TRUE(saida.has_value());
    EXPECT_EQ(saida->size(), pf::SAIDA_MAXIMA);
}

// Where the program runs, seen from inside it (cat reading its own /proc files): its process
// group and session, and what it got of this process's blocked signals (SIGUSR1 in this thread)
// and ignored ones (SIGUSR2, SIGTTOU; SIGTTIN at its default). In a group of its own it leads a
// session of its own, blocks nothing and ignores only what this process ignores of SIGTTIN and
// SIGTTOU; in this process's group it gets both as they are.
TEST(JanelaProcesso, GrupoProprioSemSinaisHerdados) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t mascara_antes;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &mascara_antes), 0);
    struct sigaction ignorar {};
    ignorar.sa_handler = SIG_IGN;
    struct sigaction padrao {};
    padrao.sa_handler = SIG_DFL;
    struct sigaction antes[3] {};
    sigaction(SIGUSR2, &ignorar, &antes[0]);
    sigaction(SIGTTOU, &ignorar, &antes[1]);
    sigaction(SIGTTIN, &padrao, &antes[2]);

    struct Visto {
        bool grupo_proprio = false;
        bool sessao_propria = false;
        unsigned long bloqueados = 0;  // of the standard signals, 1 to 31: bit n - 1 for signal n
        unsigned long ignorados = 0;
    };
    const auto ver = [](pf::Grupo grupo) {
        const std::vector<std::string> args = {"/proc/self/stat", "/proc/self/status"};
        const auto saida = pf::executar_programa_com_status("cat", args, 5s, grupo);
        Visto visto;
        if (!saida) return visto;
        std::istringstream linhas(saida->saida);
        pid_t pid = 0;
        pid_t pai = 0;
        pid_t grupo_do_programa = 0;
        pid_t sessao = 0;
        std::string nome;
        std::string estado;
        linhas >> pid >> nome >> estado >> pai >> grupo_do_programa >> sessao;
        visto.grupo_proprio = grupo_do_programa == pid;
        visto.sessao_propria = sessao == pid;
        for (std::string linha; std::getline(linhas, linha);) {
            // The C library's own real-time signals are its business.
            const auto comuns = [&] { return std::stoul(linha.substr(7), nullptr, 16) & 0x7fffffffUL; };
            if (linha.starts_with("SigBlk:")) visto.bloqueados = comuns();
            if (linha.starts_with("SigIgn:")) visto.ignorados = comuns();
        }
        return visto;
    };
    const Visto proprio = ver(pf::Grupo::proprio);
    const Visto deste = ver(pf::Grupo::deste_processo);

    sigaction(SIGUSR2, &antes[0], nullptr);
    sigaction(SIGTTOU, &antes[1], nullptr);
    sigaction(SIGTTIN, &antes[2], nullptr);
    pthread_sigmask(SIG_SETMASK, &mascara_antes, nullptr);
    const auto bit = [](int sinal) { return 1UL << (sinal - 1); };
    EXPECT_TRUE(proprio.grupo_proprio);
    EXPECT_TRUE(proprio.sessao_propria);
    EXPECT_EQ(proprio.bloqueados, 0UL);
    EXPECT_EQ(proprio.ignorados, bit(SIGTTOU));
    EXPECT_FALSE(deste.grupo_proprio);
    EXPECT_FALSE(deste.sessao_propria);
    EXPECT_EQ(deste.bloqueados & bit(SIGUSR1), bit(SIGUSR1));
    EXPECT_EQ(deste.ignorados & (bit(SIGUSR2) | bit(SIGTTOU) | bit(SIGTTIN)), bit(SIGUSR2) | bit(SIGTTOU));
}

// The processes of process group `grupo` that still run (an ended one that its parent has not
// reaped yet does not count).
std::vector<pid_t> vivos_no_grupo(pid_t grupo) {
    std::vector<pid_t> vivos;
    for (const auto& p : korvane::teste::processos_vistos())
        if (p.grupo == grupo && p.estado != 'Z' && p.estado != 'X') vivos.push_back(p.pid);
    return vivos;
}

// A program in a group of its own that has started a child and still runs at the deadline: the
// whole group is killed, so that no child of it runs on, holding its output or whatever it was
// doing. sh writes its own number and its child's once the child runs; a deadline that came
// before that is tried again, longer.
TEST(JanelaProcesso, TempoEsgotadoMataOGrupoInteiro) {
    std::string modelo = (std::filesystem::temp_directory_path() / "korvane-processo-XXXXXX").string();
    ASSERT_NE(mkdtemp(modelo.data()), nullptr);
    const std::filesystem::path numeros = std::filesystem::path(modelo) / "numeros";
    const std::vector<std::string> args = {"-c", "sleep 600 & echo $$ $! > \"$1\"; wait", "sh", numeros.string()};
    pid_t grupo = 0;
    pid_t filho = 0;
    for (const auto limite : {200ms, 1000ms, 5000ms, 20000ms}) {
        EXPECT_FALSE(pf::executar_programa_com_status("sh", args, limite, pf::Grupo::proprio).has_value());
        std::ifstream(numeros) >> grupo >> filho;
        if (filho > 0) break;
    }
    std::filesystem::remove_all(modelo);
    ASSERT_GT(filho, 0) << "sh never got to start its child";
    // SIGKILL ends them at once, but not within the call.
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (!vivos_no_grupo(grupo).empty() && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(10ms);
    const auto ficaram = vivos_no_grupo(grupo);
    EXPECT_EQ(ficaram, std::vector<pid_t>{});
    for (const pid_t p : ficaram) kill(p, SIGKILL);
}

// A program that ends while a child it left behind keeps its output open (a service it started,
// say): the call ends with the program, with its status and what it wrote, within a deadline
// and without one.
TEST(JanelaProcesso, TerminaComOProgramaMesmoQueUmFilhoFiqueComASaida) {
    const std::vector<std::string> args = {"-c", "sleep 60 & echo $!; exit 3"};
    for (const auto limite : {10'000ms, pf::SEM_LIMITE}) {
        SCOPED_TRACE(limite == pf::SEM_LIMITE ? "no deadline" : "a deadline");
        const auto saida = pf::executar_programa_com_status("sh", args, limite, pf::Grupo::proprio);
        ASSERT_TRUE(saida.has_value());
        EXPECT_EQ(saida->status, 3);
        const pid_t filho = std::atoi(saida->saida.c_str());
        EXPECT_GT(filho, 0) << saida->saida;
        if (filho > 0) kill(filho, SIGKILL);
    }
}

}  // namespace
