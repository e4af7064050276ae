// The update installer's checks run directly, without pkexec and without root: real Debian
// packages made with dpkg-deb, throwaway minisign keys, and a stand-in for the package manager.
// Every refusal and every interruption installs nothing and leaves no copy; what is installed is
// the verified copy even when the user's file changes after the copy; what earlier runs left is
// removed. The installer program itself refuses to run outside pkexec; run as root the way
// pkexec runs it (its test build), it opens the package with the person's rights, and a signal
// or an earlier run's kill leaves no copy behind; the terminal's keys neither stop it nor reach
// the programs it starts, also in a terminal of its own where a job of the person's session
// hands the terminal to one of them, or where Ctrl+Z comes while one starts; it and its package
// tools run with the system's resource limits, not with the person's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <span>
#include <thread>

#include <korvane/app/plataforma/processo.hpp>
#include <korvane/atualizacao/assinatura.hpp>
#include <korvane/atualizacao/instalacao.hpp>

#include "atualizacao_duplo.hpp"
#include "processos_vistos.hpp"

namespace korvane::teste {
namespace {

namespace at = atualizacao;
using namespace std::chrono_literals;

void gravar(const std::filesystem::path& p, std::string_view texto) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << texto;
}

std::optional<app::plataforma::SaidaPrograma> rodar(const std::string& programa, std::vector<std::string> args) {
    return app::plataforma::executar_programa_com_status(programa, args, 60s);
}

class Instalador : public ::testing::Test {
protected:
    void SetUp() override {
        std::string modelo = (std::filesystem::temp_directory_path() / "korvane-instalador-XXXXXX").string();
        ASSERT_NE(mkdtemp(modelo.data()), nullptr);
        pasta = modelo;
        const auto chave = at::arquivo_minisign(chaves.chave_publica());
        ASSERT_TRUE(chave);
        gravar(pasta / "chave.pub", *chave);
        bom = pacote("korvane-pluma", "0.3.0", "amd64");
    }
    void TearDown() override { std::filesystem::remove_all(pasta); }

    // The bytes of a Debian package with these control fields; `enchimento` bytes more of
    // uncompressed data make a large one. `xz_maximo` packs it with xz at its highest level,
    // whose 64 MiB dictionary its reader must allocate.
    std::string pacote(std::string_view nome, std::string_view versao, std::string_view arquitetura,
                       std::size_t enchimento = 0, bool xz_maximo = false) {
        const auto arvore = pasta / "arvore";
        std::filesystem::remove_all(arvore);
        std::filesystem::create_directories(arvore / "DEBIAN");
        std::filesystem::create_directories(arvore / "usr/share/doc" / nome);
        gravar(arvore / "usr/share/doc" / nome / "leia", std::string(versao));
        if (enchimento) gravar(arvore / "usr/share/doc" / nome / "dados", std::string(enchimento, 'd'));
        gravar(arvore / "DEBIAN/control", "Package: " + std::string(nome) + "\nVersion: " + std::string(versao) +
                                              "\nArchitecture: " + std::string(arquitetura) +
                                              "\nMaintainer: teste <t@t>\nDescription: teste\n");
        const auto deb = pasta / "feito.deb";
        std::vector<std::string> args = {"--root-owner-group", enchimento ? "-Znone" : "-Zxz"};
        if (xz_maximo) args.push_back("-z9");
        args.insert(args.end(), {"--build", arvore.string(), deb.string()});
        const auto r = rodar(at::DPKG_DEB, std::move(args));
        EXPECT_TRUE(r && r->status == 0);
        std::string bytes = ler(deb);
        std::filesystem::remove(deb);
        std::filesystem::remove_all(arvore);
        return bytes;
    }

    // The user's package file with the signature file beside it.
    std::filesystem::path oferecer(std::string_view bytes, std::string_view assinado, std::string_view comentario) {
        const auto caminho = pasta / "baixado.deb";
        gravar(caminho, bytes);
        gravar(caminho.string() + ".minisig", *at::arquivo_minisign(chaves.assinar(assinado, comentario)));
        return caminho;
    }

    at::PedidoInstalacao pedido(std::filesystem::path arquivo, std::string versao = "0.3.0") {
        return at::PedidoInstalacao{
            .pacote = std::move(arquivo),
            .versao = std::move(versao),
            .usuario = std::nullopt,
            .chave = pasta / "chave.pub",
            .pasta_privada = pasta / "privada",
            .versao_instalada = "0.2.1",
            .interrompido = [this] { return ++perguntas_de_parada == parar_na_pergunta; },
            .ler_campos =
                [this](const std::filesystem::path& p) -> std::optional<std::string> {
                    campos_lidos.push_back(p);
                    if (depois_da_verificacao) depois_da_verificacao();
                    const auto r = rodar(at::DPKG_DEB, {"--field", p.string(), "Package", "Architecture", "Version"});
                    if (!r || r->status != 0) return std::nullopt;
                    return r->saida;
                },
            .instalar =
                [this](const std::filesystem::path& p) {
                    instalados.push_back(p);
                    bytes_instalados.push_back(ler(p));
                    return status_instalacao;
                },
        };
    }

    // Nothing of a call is left in the private folder.
    bool sem_copias() const {
        const auto privada = pasta / "privada";
        return !std::filesystem::exists(privada) || std::filesystem::is_empty(privada);
    }

    std::filesystem::path pasta;
    ParChaves chaves;
    std::string bom;
    std::vector<std::filesystem::path> campos_lidos;
    std::vector<std::filesystem::path> instalados;
    std::vector<std::string> bytes_instalados;
    std::function<void()> depois_da_verificacao;
    int status_instalacao = 0;
    int perguntas_de_parada = 0;
    int parar_na_pergunta = 0;  // the run is interrupted when asked this many times (0: never)
};

TEST_F(Instalador, InstalaACopiaVerificada) {
    const auto arquivo = oferecer(bom, bom, "version:0.3.0");
    // The user's file is swapped for another package once the copy was verified: the copy is
    // what gets installed.
    depois_da_verificacao = [&] { gravar(arquivo, pacote("korvane-pluma", "0.3.0", "all")); };
    const auto r = at::instalar_verificado(pedido(arquivo));
    EXPECT_EQ(r.recusa, at::Recusa::nenhuma) << r.mensagem;
    EXPECT_EQ(r.mensagem, "installed 0.3.0");
    ASSERT_EQ(instalados.size(), 1u);
    EXPECT_EQ(bytes_instalados[0], bom);
    EXPECT_EQ(campos_lidos, instalados);  // the fields were read from the same copy
    EXPECT_EQ(instalados[0].parent_path().parent_path(), pasta / "privada");
    EXPECT_NE(ler(arquivo), bom);
    EXPECT_TRUE(sem_copias());
    struct stat info {};
    ASSERT_EQ(stat((pasta / "privada").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Instalador, RecusasNaoInstalamNada) {
    struct Caso {
        const char* nome;
        std::function<std::filesystem::path()> preparar;  // gives the package path
        std::string versao;
        at::Recusa recusa;
        std::string mensagem;
        bool campos_lidos = false;
    };
    const auto outro = pacote("korvane-pluma", "0.3.0", "amd64") + std::string(10, '\0');
    std::string adulterado = bom;
    adulterado[adulterado.size() / 2] ^= 1;
    // A package with these fields, signed as it is for `assinada`.
    const auto assinado = [&](std::string_view nome, std::string_view versao, std::string_view arquitetura,
                              std::string_view assinada) {
        return [=, this] {
            const auto p = pacote(nome, versao, arquitetura);
            return oferecer(p, p, "version:" + std::string(assinada));
        };
    };
    const std::vector<Caso> casos = {
        {"a package signed for another one", [&] { return oferecer(outro, bom, "version:0.3.0"); }, "0.3.0",
         at::Recusa::assinatura, "the package's signature does not verify"},
        {"a tampered package", [&] { return oferecer(adulterado, bom, "version:0.3.0"); }, "0.3.0",
         at::Recusa::assinatura, "the package's signature does not verify"},
        {"signed by another key",
         [&] {
             const auto a = oferecer(bom, bom, "version:0.3.0");
             gravar(a.string() + ".minisig", *at::arquivo_minisign(ParChaves().assinar(bom, "version:0.3.0")));
             return a;
         },
         "0.3.0", at::Recusa::assinatura, "the package was signed with another key than this program trusts"},
        {"the prompt named another version than the signature", [&] { return oferecer(bom, bom, "version:0.4.0"); },
         "0.3.0", at::Recusa::assinatura, "the signed version does not match the offered version"},
        {"the installed version", assinado("korvane-pluma", "0.2.1", "amd64", "0.2.1"),
         "0.2.1", at::Recusa::versao_antiga, "the package is not newer than the installed program"},
        {"an older version", assinado("korvane-pluma", "0.2.0", "amd64", "0.2.0"),
         "0.2.0", at::Recusa::versao_antiga, "the package is not newer than the installed program"},
        {"another package name", assinado("outro", "0.3.0", "amd64", "0.3.0"),
         "0.3.0", at::Recusa::campos, "the package is not the offered update for this program", true},
        {"another architecture", assinado("korvane-pluma", "0.3.0", "arm64", "0.3.0"),
         "0.3.0", at::Recusa::campos, "the package is not the offered update for this program", true},
        {"another version inside than signed", assinado("korvane-pluma", "0.2.9", "amd64", "0.3.0"),
         "0.3.0", at::Recusa::campos, "the package is not the offered update for this program", true},
        {"not a Debian package",
         [&] { return oferecer("not a package", "not a package", "version:0.3.0"); }, "0.3.0", at::Recusa::campos,
         "the package is not the offered update for this program", true},
        {"the package is a symbolic link",
         [&] {
             const auto a = oferecer(bom, bom, "version:0.3.0");
             std::filesystem::rename(a, pasta / "real.deb");
             std::filesystem::create_symlink(pasta / "real.deb", a);
             return a;
         },
         "0.3.0", at::Recusa::pacote_ilegivel, "the downloaded package could not be read"},
        {"the signature is a symbolic link",
         [&] {
             const auto a = oferecer(bom, bom, "version:0.3.0");
             std::filesystem::rename(a.string() + ".minisig", pasta / "real.minisig");
             std::filesystem::create_symlink(pasta / "real.minisig", a.string() + ".minisig");
             return a;
         },
         "0.3.0", at::Recusa::pacote_ilegivel, "the downloaded package could not be read"},
        {"the package is a FIFO",
         [&] {
             const auto a = oferecer(bom, bom, "version:0.3.0");
             std::filesystem::remove(a);
             EXPECT_EQ(mkfifo(a.c_str(), 0600), 0);
             return a;
         },
         "0.3.0", at::Recusa::pacote_ilegivel, "the downloaded package could not be read"},
        {"no package", [&] { return pasta / "nada.deb"; }, "0.3.0", at::Recusa::pacote_ilegivel,
         "the downloaded package could not be read"},
        {"no signature",
         [&] {
             const auto a = oferecer(bom, bom, "version:0.3.0");
             std::filesystem::remove(a.string() + ".minisig");
             return a;
         },
         "0.3.0", at::Recusa::pacote_ilegivel, "the downloaded package could not be read"},
        {"no installed key",
         [&] {
             std::filesystem::remove(pasta / "chave.pub");
             return oferecer(bom, bom, "version:0.3.0");
         },
         "0.3.0", at::Recusa::chave, "the installed update key could not be read"},
        {"a private folder others can enter",
         [&] {
             std::filesystem::create_directory(pasta / "privada");
             std::filesystem::permissions(pasta / "privada", std::filesystem::perms(0755));
             return oferecer(bom, bom, "version:0.3.0");
         },
         "0.3.0", at::Recusa::copia, "the package could not be copied to a private folder"},
        {"a private folder that is a symbolic link",
         [&] {
             std::filesystem::create_directory(pasta / "outra");
             std::filesystem::permissions(pasta / "outra", std::filesystem::perms(0700));
             std::filesystem::create_directory_symlink(pasta / "outra", pasta / "privada");
             return oferecer(bom, bom, "version:0.3.0");
         },
         "0.3.0", at::Recusa::copia, "the package could not be copied to a private folder"},
        {"a version written otherwise than signed", [&] { return oferecer(bom, bom, "version:0.3.0"); }, "v0.3.0",
         at::Recusa::uso, "the installer was not started as the update expects"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        instalados.clear();
        campos_lidos.clear();
        const auto r = at::instalar_verificado(pedido(c.preparar(), c.versao));
        EXPECT_EQ(r.recusa, c.recusa);
        EXPECT_EQ(r.mensagem, c.mensagem);
        EXPECT_EQ(campos_lidos.empty(), !c.campos_lidos);
        EXPECT_TRUE(instalados.empty());
        EXPECT_TRUE(sem_copias());
        // The next case starts from a clean folder and a key in place.
        for (const char* nome : {"baixado.deb", "baixado.deb.minisig", "real.deb", "real.minisig", "privada", "outra"})
            std::filesystem::remove_all(pasta / nome);
        gravar(pasta / "chave.pub", *at::arquivo_minisign(chaves.chave_publica()));
    }
}

TEST_F(Instalador, FalhaDoGerenciadorDePacotes) {
    status_instalacao = 100;
    const auto r = at::instalar_verificado(pedido(oferecer(bom, bom, "version:0.3.0")));
    EXPECT_EQ(r.recusa, at::Recusa::instalacao);
    EXPECT_EQ(r.mensagem, "the system's installer failed with status 100");
    EXPECT_EQ(instalados.size(), 1u);
    EXPECT_TRUE(sem_copias());
}

// A stop asked for at any step before the installation (a signal, in the program): the copy goes
// and nothing is installed. The first question comes while copying, the last one just before
// the system's installer would run.
TEST_F(Instalador, InterrupcaoNaoDeixaCopiaNemInstala) {
    const auto arquivo = oferecer(bom, bom, "version:0.3.0");
    for (const int pergunta : {1, 2, 3}) {
        SCOPED_TRACE(pergunta);
        perguntas_de_parada = 0;
        parar_na_pergunta = pergunta;
        campos_lidos.clear();
        const auto r = at::instalar_verificado(pedido(arquivo));
        EXPECT_EQ(r.recusa, at::Recusa::interrompida);
        EXPECT_EQ(r.mensagem, "the installation was interrupted");
        EXPECT_EQ(campos_lidos.size(), pergunta == 3 ? 1u : 0u);
        EXPECT_TRUE(instalados.empty());
        EXPECT_TRUE(sem_copias());
    }
    perguntas_de_parada = 0;
    parar_na_pergunta = 0;
    EXPECT_EQ(at::instalar_verificado(pedido(arquivo)).recusa, at::Recusa::nenhuma);
    EXPECT_EQ(perguntas_de_parada, 3);
}

// A stop that comes while a step runs, and that step then fails (a package tool ended by the
// same Ctrl+C): the run reports the interruption, never the step's failure. Without the stop
// each package is refused as usual. The stop comes at the question after the copy's last one.
TEST_F(Instalador, FalhaDepoisDeUmaParadaDizQueFoiInterrompida) {
    std::string adulterado = bom;
    adulterado[adulterado.size() / 2] ^= 1;
    const struct {
        const char* nome;
        std::string pacote;
        std::string assinado;
        int pergunta;  // the first one asked after the failing step
        at::Recusa sem_parada;
    } casos[] = {
        {"the signature is checked", adulterado, bom, 2, at::Recusa::assinatura},
        {"dpkg-deb reads the fields", "not a package", "not a package", 3, at::Recusa::campos},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto arquivo = oferecer(caso.pacote, caso.assinado, "version:0.3.0");
        for (const int pergunta : {0, caso.pergunta}) {
            perguntas_de_parada = 0;
            parar_na_pergunta = pergunta;
            const auto r = at::instalar_verificado(pedido(arquivo));
            EXPECT_EQ(r.recusa, pergunta ? at::Recusa::interrompida : caso.sem_parada) << r.mensagem;
            EXPECT_TRUE(instalados.empty());
            EXPECT_TRUE(sem_copias());
        }
    }
}

// What earlier runs left in the private folder: a copy's folder that no running call holds goes
// with its file, also on a run that refuses its own package at once. A folder a running call
// holds, other names, a file, and a link to a folder elsewhere stay; nothing behind the link
// is touched.
TEST_F(Instalador, RemoveSoAsCopiasQueExecucoesAnterioresDeixaram) {
    const auto privada = pasta / "privada";
    std::filesystem::create_directory(privada);
    std::filesystem::permissions(privada, std::filesystem::perms(0700));
    for (const char* nome : {"pacote-Ab1234", "pacote-Cd5678", "pacote-curto", "outra-Gh3456"}) {
        std::filesystem::create_directory(privada / nome);
        gravar(privada / nome / "pacote.deb", "metade");
    }
    const int em_uso = open((privada / "pacote-Cd5678").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(em_uso, 0);
    ASSERT_EQ(flock(em_uso, LOCK_EX), 0);
    std::filesystem::create_directory(pasta / "fora");
    gravar(pasta / "fora/pacote.deb", "alheio");
    std::filesystem::create_directory_symlink(pasta / "fora", privada / "pacote-Ef9012");
    gravar(privada / "pacote-Ij7890", "um arquivo");

    const auto r = at::instalar_verificado(pedido(pasta / "nada.deb"));
    close(em_uso);
    EXPECT_EQ(r.recusa, at::Recusa::pacote_ilegivel);
    std::set<std::string> ficaram;
    for (const auto& entrada : std::filesystem::directory_iterator(privada)) ficaram.insert(entrada.path().filename());
    EXPECT_EQ(ficaram, (std::set<std::string>{"pacote-Cd5678", "pacote-curto", "outra-Gh3456", "pacote-Ef9012",
                                               "pacote-Ij7890"}));
    EXPECT_EQ(ler(privada / "pacote-Cd5678/pacote.deb"), "metade");
    EXPECT_EQ(ler(pasta / "fora/pacote.deb"), "alheio");
}

#ifdef KORVANE_INSTALADOR_TESTE
// The program itself runs only under pkexec: started directly it refuses before reading anything.
TEST_F(Instalador, ProgramaSoRodaPeloPkexec) {
    const auto arquivo = oferecer(bom, bom, "version:0.3.0");
    for (const auto& args : {std::vector<std::string>{arquivo.string(), "0.3.0"}, std::vector<std::string>{}}) {
        const auto r = rodar(KORVANE_INSTALADOR_TESTE, args);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, static_cast<int>(at::Recusa::uso));
        EXPECT_EQ(r->saida, "the installer was not started as the update expects\n");
    }
}
#endif

#ifdef KORVANE_INSTALADOR_PARA_TESTES
// A sanitizer build reserves its shadow memory as it starts: under a bound on its address space
// or its data it cannot start at all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool COM_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool COM_SANITIZER = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool COM_SANITIZER = false;
#endif

// The private folder as a file system of the test's own, on which every opening of a file waits
// for the test's answer (fanotify): a run is held at the moment it, or a program it started,
// opens a file there, and nothing outside the folder is watched. It needs root's rights to mount
// and to watch; pronta() says whether it has them.
class PastaVigiada {
public:
    explicit PastaVigiada(const std::filesystem::path& pasta) : pasta_(pasta) {
        std::filesystem::create_directory(pasta_);
        montada_ = mount("tmpfs", pasta_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0700,size=16m") == 0;
        if (!montada_) return;
        grupo_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (grupo_ >= 0 && fanotify_mark(grupo_, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_PERM, AT_FDCWD, pasta_.c_str()) != 0)
            soltar();
    }
    ~PastaVigiada() {
        soltar();
        if (montada_) umount2(pasta_.c_str(), MNT_DETACH);
    }
    PastaVigiada(const PastaVigiada&) = delete;
    PastaVigiada& operator=(const PastaVigiada&) = delete;
    bool pronta() const { return grupo_ >= 0; }

    // Lets every opening go on until one of a file named `nome` by a process that `quem`
    // accepts: that one waits until soltar(). Its process; none when the run `execucao` ended
    // first (or after 60 s).
    std::optional<pid_t> segurar(pid_t execucao, const std::function<bool(pid_t)>& quem, std::string_view nome) {
        const int fim = static_cast<int>(syscall(SYS_pidfd_open, execucao, 0));
        std::optional<pid_t> segurado;
        const auto limite = std::chrono::steady_clock::now() + 60s;
        while (!segurado && std::chrono::steady_clock::now() < limite) {
            pollfd p[2] = {{grupo_, POLLIN, 0}, {fim, POLLIN, 0}};
            if (poll(p, 2, 1000) < 0 && errno != EINTR) break;
            if (!(p[0].revents & POLLIN)) {
                if (p[1].revents & POLLIN) break;
                continue;
            }
            alignas(fanotify_event_metadata) char eventos[4096];
            const ssize_t lidos = read(grupo_, eventos, sizeof eventos);
            auto* e = reinterpret_cast<fanotify_event_metadata*>(eventos);
            for (ssize_t resto = lidos; resto > 0 && FAN_EVENT_OK(e, resto); e = FAN_EVENT_NEXT(e, resto)) {
                std::error_code erro;
                const auto arquivo = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(e->fd), erro);
                if (!segurado && arquivo.filename() == nome && quem(e->pid)) {
                    segurado = e->pid;
                    segurado_ = e->fd;
                    continue;
                }
                const fanotify_response resposta{e->fd, FAN_ALLOW};
                EXPECT_EQ(write(grupo_, &resposta, sizeof resposta), static_cast<ssize_t>(sizeof resposta));
                close(e->fd);
            }
        }
        if (fim >= 0) close(fim);
        return segurado;
    }

    // The held opening and every later one go on; nothing is watched any more.
    void soltar() {
        if (grupo_ >= 0) close(grupo_);  // answers every waiting opening with "allow"
        if (segurado_ >= 0) close(segurado_);
        grupo_ = segurado_ = -1;
    }

private:
    std::filesystem::path pasta_;
    bool montada_ = false;
    int grupo_ = -1;
    int segurado_ = -1;
};

// The lines of /proc/<pid>/status that say whose child the process is and whether a signal
// reached it: its state and its pending signals ("" once it is gone).
std::string estado_e_sinais(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string linha;
    std::string linhas;
    while (std::getline(status, linha))
        if (linha.starts_with("State:") || linha.starts_with("PPid:") || linha.starts_with("SigPnd:") ||
            linha.starts_with("ShdPnd:"))
            linhas += linha + "\n";
    return linhas;
}

// The process is there, neither ending nor stopped, and has no signal waiting for it.
bool sem_sinal(pid_t pid) {
    const std::string linhas = estado_e_sinais(pid);
    return !linhas.empty() && linhas.find("State:\tZ") == std::string::npos &&
           linhas.find("State:\tX") == std::string::npos && linhas.find("State:\tT") == std::string::npos &&
           linhas.find("SigPnd:\t0000000000000000\n") != std::string::npos &&
           linhas.find("ShdPnd:\t0000000000000000\n") != std::string::npos;
}

// The leader of a session on the pseudo-terminal `terminal`, in the child of a fork: from here to
// its end it makes only async-signal-safe calls (the test's process may have threads). It starts
// the run `argv` as the terminal's foreground job, as a shell starts a command, with the terminal
// as its standard input and error and `saida` as its standard output; every other descriptor of
// the test's is closed (among them the watch of the private folder, which must end with the
// test's own). Then it follows the orders on `ordens` and answers each on `respostas`: a process
// group, to which it hands the terminal as any process of the session may (the answer: 0, or
// tcsetpgrp's errno); 0, to wait for the run's end (the answer: its status, 128 + the signal's
// number when one ended it). The run is reaped only once the orders end, so that its process
// group's number stays its own until then.
[[noreturn]] void liderar_sessao(const char* terminal, int ordens, int respostas, int saida, char* const argv[],
                                 char* const envp[]) {
    // Orders, answers and output become 3, 4 and 5; copied above all three first, none is lost.
    const int acima = std::max({ordens, respostas, saida}) + 1;
    const int copias[3] = {fcntl(ordens, F_DUPFD, acima), fcntl(respostas, F_DUPFD, acima), fcntl(saida, F_DUPFD, acima)};
    for (int i = 0; i < 3; ++i)
        if (copias[i] < 0 || dup2(copias[i], 3 + i) != 3 + i) _exit(120);
    close_range(6, ~0U, 0);
    struct sigaction acao {};
    acao.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &acao, nullptr);  // raised by handing the terminal over from its background
    if (setsid() < 0) _exit(121);
    const int tty = open(terminal, O_RDWR | O_NOCTTY);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(122);
    const pid_t execucao = fork();
    if (execucao == 0) {
        setpgid(0, 0);
        acao.sa_handler = SIG_DFL;
        sigaction(SIGTTOU, &acao, nullptr);
        if (dup2(tty, 0) != 0 || dup2(5, 1) != 1 || dup2(tty, 2) != 2) _exit(127);
        close_range(3, ~0U, 0);
        execve(argv[0], argv, envp);
        _exit(127);
    }
    if (execucao < 0) _exit(123);
    setpgid(execucao, execucao);
    if (tcsetpgrp(tty, execucao) != 0) _exit(124);
    close(5);
    if (write(4, &execucao, sizeof execucao) != sizeof execucao) _exit(125);
    for (pid_t ordem = 0; read(3, &ordem, sizeof ordem) == sizeof ordem;) {
        int resposta = 0;
        if (ordem > 0) {
            resposta = tcsetpgrp(tty, ordem) == 0 ? 0 : errno;
        } else {
            siginfo_t fim {};
            while (waitid(P_PID, static_cast<id_t>(execucao), &fim, WEXITED | WNOWAIT) != 0)
                if (errno != EINTR) _exit(126);
            resposta = fim.si_code == CLD_EXITED ? fim.si_status : 128 + fim.si_status;
        }
        if (write(4, &resposta, sizeof resposta) != sizeof resposta) _exit(125);
    }
    while (waitpid(execucao, nullptr, 0) < 0 && errno == EINTR) {
    }
    _exit(0);
}

// The folders in which dpkg-deb unpacks a package's control files while it reads them, in the
// system's temporary folder (the installer runs its tools with no TMPDIR).
std::set<std::filesystem::path> pastas_do_dpkg_deb() {
    std::set<std::filesystem::path> pastas;
    std::error_code erro;
    for (std::filesystem::directory_iterator i("/tmp", erro), fim; !erro && i != fim; i.increment(erro))
        if (i->path().filename().string().starts_with("dpkg-deb.")) pastas.insert(i->path());
    return pastas;
}

// The program run as pkexec runs it: as root, with the person's id in PKEXEC_UID, through its
// test build (key and private folder of each test's own, and it never installs: its system
// installer fails with status 100). These need root; without it they are skipped.
class InstaladorPrograma : public Instalador {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the installer program runs as root";
        const passwd* conta = getpwnam("nobody");
        if (!conta) GTEST_SKIP() << "no unprivileged user \"nobody\"";
        ninguem = conta->pw_uid;
        grupo_ninguem = conta->pw_gid;
        Instalador::SetUp();
        // The person may reach the test's folder, as they reach their own temporary folder.
        std::filesystem::permissions(pasta, std::filesystem::perms(0755));
    }

    // The run's command line and environment, as pkexec gives them, and their C form.
    struct Comando {
        std::vector<std::string> argumentos;
        std::vector<std::string> ambiente;
        Comando(const InstaladorPrograma& teste, const std::filesystem::path& pacote, uid_t uid)
            : argumentos{KORVANE_INSTALADOR_PARA_TESTES, pacote.string(), "99.0.0"},
              ambiente{"PKEXEC_UID=" + std::to_string(uid), "KORVANE_TESTE_CHAVE=" + (teste.pasta / "chave.pub").string(),
                       "KORVANE_TESTE_PASTA_PRIVADA=" + (teste.pasta / "privada").string()} {}
        std::vector<char*> argv() { return ponteiros(argumentos); }
        std::vector<char*> envp() { return ponteiros(ambiente); }
        static std::vector<char*> ponteiros(std::vector<std::string>& textos) {
            std::vector<char*> p;
            for (auto& t : textos) p.push_back(t.data());
            p.push_back(nullptr);
            return p;
        }
    };

    struct Execucao {
        pid_t pid = -1;  // also its process group's id
        int saida = -1;
        bool parou = false;  // it was found stopped (and let go on) while waiting for its end
        // Waits for the end: the status (128 + the signal's number when one ended it) and what
        // the program printed.
        std::pair<int, std::string> fim() {
            int status = 0;
            for (;;) {
                if (waitpid(pid, &status, WUNTRACED) < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                if (!WIFSTOPPED(status)) break;
                parou = true;
                kill(-pid, SIGCONT);
            }
            std::string texto;
            char bloco[256];
            for (ssize_t n; (n = read(saida, bloco, sizeof bloco)) > 0;) texto.append(bloco, static_cast<std::size_t>(n));
            close(saida);
            return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), texto};
        }
    };

    // Started as a shell starts a job: in a process group of its own, the one a terminal would
    // send its keys' signals to.
    Execucao iniciar(const std::filesystem::path& pacote, uid_t uid) {
        Comando comando(*this, pacote, uid);
        auto argv = comando.argv();
        auto envp = comando.envp();
        int tubo[2];
        EXPECT_EQ(pipe2(tubo, O_CLOEXEC), 0);
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&acoes, tubo[1], 1);
        posix_spawnattr_t atributos;
        posix_spawnattr_init(&atributos);
        posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&atributos, 0);
        Execucao e;
        EXPECT_EQ(posix_spawn(&e.pid, argv[0], &acoes, &atributos, argv.data(), envp.data()), 0);
        posix_spawnattr_destroy(&atributos);
        posix_spawn_file_actions_destroy(&acoes);
        close(tubo[1]);
        e.saida = tubo[0];
        return e;
    }

    std::pair<int, std::string> rodar_programa(const std::filesystem::path& pacote, uid_t uid) {
        return iniciar(pacote, uid).fim();
    }

    // A resource limit the person set before running pkexec (a shell's ulimit).
    struct Limite {
        const char* nome;
        __rlimit_resource recurso;  // RLIMIT_*: the type glibc's prlimit takes
        rlim_t valor;
    };

    // Started as iniciar() starts it, under the person's limits: with `rigido` soft and hard
    // alike, as `ulimit -f 2000` sets them; without, the soft one only, never above the hard one,
    // as `ulimit -S -f 2000`. They are set in the child between fork and exec, with only
    // async-signal-safe calls (the test may have threads).
    Execucao iniciar_sob_limites(const std::filesystem::path& pacote, uid_t uid, std::span<const Limite> limites,
                                 bool rigido) {
        Comando comando(*this, pacote, uid);
        auto argv = comando.argv();
        auto envp = comando.envp();
        int tubo[2];
        EXPECT_EQ(pipe2(tubo, O_CLOEXEC), 0);
        std::fflush(nullptr);  // nothing the test has buffered gets written again by the child
        Execucao e;
        e.pid = fork();
        if (e.pid == 0) {
            setpgid(0, 0);
            const int nada = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (nada < 0 || dup2(nada, 0) != 0 || dup2(tubo[1], 1) != 1) _exit(127);
            for (const Limite& limite : limites) {
                rlimit valor{};
                if (getrlimit(limite.recurso, &valor) != 0) _exit(127);
                valor.rlim_cur = rigido ? limite.valor : std::min(limite.valor, valor.rlim_max);
                if (rigido) valor.rlim_max = limite.valor;
                if (setrlimit(limite.recurso, &valor) != 0) _exit(127);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        EXPECT_GT(e.pid, 0) << std::strerror(errno);
        close(tubo[1]);
        e.saida = tubo[0];
        return e;
    }

    // Whether a hard limit, once lowered, may be raised again here, as the installer must do to
    // undo a person's `ulimit -f 2000`: root's CAP_SYS_RESOURCE, which a container may take away.
    // Without it the tests set the person's soft limits only. Tried in a child, so that this
    // process keeps its own limits.
    static bool limites_rigidos_sobem() {
        const pid_t filho = fork();
        if (filho == 0) {
            rlimit valor{};
            if (getrlimit(RLIMIT_FSIZE, &valor) != 0 || valor.rlim_max == 0) _exit(1);
            const rlimit baixo{valor.rlim_max - 1, valor.rlim_max - 1};
            _exit(setrlimit(RLIMIT_FSIZE, &baixo) == 0 && setrlimit(RLIMIT_FSIZE, &valor) == 0 ? 0 : 1);
        }
        int status = 0;
        const bool sobem = filho > 0 && waitpid(filho, &status, 0) == filho && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!sobem)
            std::printf("no CAP_SYS_RESOURCE here: a hard limit cannot be raised again; only the person's soft limits "
                        "are set\n");
        return sobem;
    }

    // A run in a terminal of the test's own (a pseudo-terminal), in a session on that terminal as
    // a person's shell has one; liderar_sessao leads the session.
    class NoTerminal {
    public:
        pid_t pid = -1;      // the run, also its process group's id
        int mestre = -1;     // the terminal's other side, where the person types
        bool parou = false;  // a process of the run was found stopped (and let go on)

        explicit NoTerminal(Comando comando) {
            auto argv = comando.argv();
            auto envp = comando.envp();
            char terminal[64] = {};
            mestre = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            const bool aberto = mestre >= 0 && grantpt(mestre) == 0 && unlockpt(mestre) == 0 &&
                                ptsname_r(mestre, terminal, sizeof terminal) == 0;
            int tubos[3][2];  // the run's output, the orders, the answers
            bool tubos_feitos = true;
            for (auto& tubo : tubos) tubos_feitos = pipe2(tubo, O_CLOEXEC) == 0 && tubos_feitos;
            if (!aberto || !tubos_feitos) {
                ADD_FAILURE() << "no pseudo-terminal or pipes: " << std::strerror(errno);
                return;
            }
            std::fflush(nullptr);  // nothing the test has buffered gets written again by the child
            lider_ = fork();
            if (lider_ == 0) liderar_sessao(terminal, tubos[1][0], tubos[2][1], tubos[0][1], argv.data(), envp.data());
            for (const int lado : {tubos[0][1], tubos[1][0], tubos[2][1]}) close(lado);
            saida_ = tubos[0][0];
            ordens_ = tubos[1][1];
            respostas_ = tubos[2][0];
            if (lider_ < 0 || !ler_inteiro(respostas_, pid)) pid = -1;
            EXPECT_GT(pid, 0) << "the session's leader could not start the run";
        }
        NoTerminal(const NoTerminal&) = delete;
        NoTerminal& operator=(const NoTerminal&) = delete;
        ~NoTerminal() {
            if (lider_ > 0) {
                if (pid > 0 && !terminada_) kill(-pid, SIGKILL);  // still unreaped: its group is still its own
                close(ordens_);
                ordens_ = -1;
                while (waitpid(lider_, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            for (const int fd : {mestre, saida_, ordens_, respostas_})
                if (fd >= 0) close(fd);
        }

        // A process of the session hands the terminal to process group `grupo`: 0, or the errno
        // of its tcsetpgrp.
        int entregar_terminal(pid_t grupo) {
            int resposta = -1;
            if (write(ordens_, &grupo, sizeof grupo) != sizeof grupo || !ler_inteiro(respostas_, resposta)) return -1;
            return resposta;
        }

        // Types `tecla` (a control character) and waits until the terminal has dealt with it: its
        // echo (^C for Ctrl+C) comes after the terminal has sent the key's signal.
        bool teclar(char tecla) {
            if (write(mestre, &tecla, 1) != 1) return false;
            const std::string eco = {'^', static_cast<char>(tecla ^ 0x40)};
            std::string visto;
            const auto limite = std::chrono::steady_clock::now() + 30s;
            while (visto.find(eco) == std::string::npos && std::chrono::steady_clock::now() < limite) {
                pollfd p{mestre, POLLIN, 0};
                char bloco[64];
                if (poll(&p, 1, 1000) <= 0) continue;
                if (const ssize_t lidos = read(mestre, bloco, sizeof bloco); lidos > 0)
                    visto.append(bloco, static_cast<std::size_t>(lidos));
            }
            return visto.find(eco) != std::string::npos;
        }

        // Waits for the run's end, meanwhile letting go on (SIGCONT) any of its processes found
        // stopped by a signal (not one held by a tracer: the leak check of a sanitizer build
        // holds the run so as it ends): the status (128 + the signal's number when one ended it; -1 when it did not
        // end within 120 s) and what the run printed.
        std::pair<int, std::string> fim() {
            const pid_t esperar_o_fim = 0;
            int status = -1;
            if (pid > 0 && write(ordens_, &esperar_o_fim, sizeof esperar_o_fim) == sizeof esperar_o_fim) {
                const auto limite = std::chrono::steady_clock::now() + 120s;
                for (pollfd p{respostas_, POLLIN, 0}; poll(&p, 1, 20) == 0;) {
                    if (std::chrono::steady_clock::now() > limite) break;
                    for (const auto& processo : processos_vistos())
                        if ((processo.pid == pid || processo.pai == pid) && processo.estado == 'T') {
                            parou = true;
                            kill(processo.pid, SIGCONT);
                        }
                }
                terminada_ = ler_inteiro(respostas_, status);
            }
            std::string texto;
            char bloco[256];
            if (terminada_)
                for (ssize_t n; (n = read(saida_, bloco, sizeof bloco)) > 0;) texto.append(bloco, static_cast<std::size_t>(n));
            return {terminada_ ? status : -1, texto};
        }

    private:
        template <typename T>
        static bool ler_inteiro(int fd, T& valor) {
            for (;;) {
                const ssize_t lidos = read(fd, &valor, sizeof valor);
                if (lidos < 0 && errno == EINTR) continue;
                return lidos == static_cast<ssize_t>(sizeof valor);
            }
        }

        pid_t lider_ = -1;
        int saida_ = -1;
        int ordens_ = -1;
        int respostas_ = -1;
        bool terminada_ = false;
    };

    // The copy a run is writing or has written, once it is there (none after 60 s).
    std::optional<std::filesystem::path> esperar_copia() {
        const auto limite = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < limite) {
            std::error_code erro;
            for (const auto& entrada : std::filesystem::directory_iterator(pasta / "privada", erro))
                if (std::filesystem::file_size(entrada.path() / "pacote.deb", erro) > 0 && !erro)
                    return entrada.path() / "pacote.deb";
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

    // A package large enough that its copy takes a while, signed for the version asked for.
    std::filesystem::path pacote_grande() {
        const auto grande = pacote("korvane-pluma", "99.0.0", "amd64", 32u << 20);
        return oferecer(grande, grande, "version:99.0.0");
    }

    uid_t ninguem = 0;
    gid_t grupo_ninguem = 0;
};

// The package and its signature are opened with the rights of the person who ran pkexec: what
// they cannot open is refused exactly as a missing file is, whatever way the path goes there.
TEST_F(InstaladorPrograma, AbreOPacoteComOsDireitosDeQuemPediu) {
    const auto assinado = pacote("korvane-pluma", "99.0.0", "amd64");
    const auto par_em = [&](const std::filesystem::path& pasta_par, uid_t dono, gid_t grupo) {
        std::filesystem::create_directories(pasta_par);
        std::filesystem::permissions(pasta_par, std::filesystem::perms(0700));
        const auto arquivo = pasta_par / "pacote.deb";
        gravar(arquivo, assinado);
        gravar(arquivo.string() + ".minisig", *at::arquivo_minisign(chaves.assinar(assinado, "version:99.0.0")));
        for (const auto& p : {pasta_par, arquivo, std::filesystem::path(arquivo.string() + ".minisig")}) {
            EXPECT_EQ(chown(p.c_str(), dono, grupo), 0);
            if (p != pasta_par) std::filesystem::permissions(p, std::filesystem::perms(0600));
        }
        return arquivo;
    };
    const auto do_root = par_em(pasta / "raiz", 0, 0);
    const auto do_usuario = par_em(pasta / "usuario", ninguem, grupo_ninguem);
    std::filesystem::create_directory_symlink(pasta / "raiz", pasta / "usuario/atalho");
    EXPECT_EQ(lchown((pasta / "usuario/atalho").c_str(), ninguem, grupo_ninguem), 0);

    const std::string ilegivel = "the downloaded package could not be read\n";
    const std::string verificado = "the system's installer failed with status 100\n";  // every check passed
    const struct {
        const char* nome;
        std::filesystem::path pacote;
        uid_t uid;
        std::pair<int, std::string> esperado;
    } casos[] = {
        {"missing", pasta / "nada.deb", ninguem, {11, ilegivel}},
        {"root's own files", do_root, ninguem, {11, ilegivel}},
        {"through a link to root's folder", pasta / "usuario/atalho/pacote.deb", ninguem, {11, ilegivel}},
        {"through ..", pasta / "usuario/../raiz/pacote.deb", ninguem, {11, ilegivel}},
        {"the person's own files", do_usuario, ninguem, {17, verificado}},
        {"root's files asked for by root", do_root, 0, {17, verificado}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(rodar_programa(caso.pacote, caso.uid), caso.esperado);
        EXPECT_TRUE(sem_copias());
    }
}

// A signal that would end the program (Ctrl+C, Ctrl+\, the terminal closing, a kill, a file-size
// limit) while its copy is there: the run stops, removes the copy and ends with its own status.
TEST_F(InstaladorPrograma, SinalDuranteACopiaNaoDeixaCopia) {
    const auto arquivo = pacote_grande();
    for (const int sinal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(sinal));
        auto execucao = iniciar(arquivo, ninguem);
        const auto copia = esperar_copia();
        ASSERT_TRUE(copia);
        // Held still so that the signal lands while the copy is there.
        ASSERT_EQ(kill(execucao.pid, SIGSTOP), 0);
        const bool havia_copia = std::filesystem::exists(*copia);
        kill(execucao.pid, sinal);
        kill(execucao.pid, SIGCONT);
        EXPECT_EQ(execucao.fim(), (std::pair<int, std::string>{18, "the installation was interrupted\n"}));
        ASSERT_TRUE(havia_copia) << "the run ended before the signal";
        EXPECT_TRUE(sem_copias());
    }
}

// The terminal's keys reach its foreground process group: Ctrl+C, Ctrl+\ and its closing
// (SIGINT, SIGQUIT, SIGHUP) interrupt the run, Ctrl+Z (SIGTSTP) and a background job's use of the
// terminal (SIGTTIN, SIGTTOU) would stop it. Sent to the run's group while the run creates its
// copy, or while dpkg-deb reads the copy's fields: the run is never stopped, an interruption
// before the system's installer ends it with its own status whatever dpkg-deb then says, and
// dpkg-deb, in a group of its own, is reached by none of them and reads to the end.
TEST_F(InstaladorPrograma, SinaisDoTerminalNoGrupoDaExecucao) {
    const auto assinado = pacote("korvane-pluma", "99.0.0", "amd64");
    const auto arquivo = oferecer(assinado, assinado, "version:99.0.0");
    const std::pair<int, std::string> interrompida = {18, "the installation was interrupted\n"};
    const std::pair<int, std::string> verificada = {17, "the system's installer failed with status 100\n"};
    enum class Momento { criacao_da_copia, leitura_dos_campos };
    const struct {
        Momento momento;
        int sinal;
        std::pair<int, std::string> esperado;
    } casos[] = {
        {Momento::criacao_da_copia, SIGTSTP, verificada},
        {Momento::criacao_da_copia, SIGTTIN, verificada},
        {Momento::criacao_da_copia, SIGTTOU, verificada},
        {Momento::leitura_dos_campos, SIGINT, interrompida},
        {Momento::leitura_dos_campos, SIGQUIT, interrompida},
        {Momento::leitura_dos_campos, SIGHUP, interrompida},
        {Momento::leitura_dos_campos, SIGTSTP, verificada},
        {Momento::leitura_dos_campos, SIGTTIN, verificada},
        {Momento::leitura_dos_campos, SIGTTOU, verificada},
    };
    for (const auto& caso : casos) {
        const bool na_leitura = caso.momento == Momento::leitura_dos_campos;
        SCOPED_TRACE(std::string(na_leitura ? "while dpkg-deb reads: " : "while the copy is made: ") +
                     sigabbrev_np(caso.sinal));
        PastaVigiada privada(pasta / "privada");
        if (!privada.pronta()) GTEST_SKIP() << "no tmpfs mount or fanotify permission events here";
        auto execucao = iniciar(arquivo, ninguem);
        const auto quem = [&](pid_t p) { return (p == execucao.pid) != na_leitura; };
        const auto segurado = privada.segurar(execucao.pid, quem, "pacote.deb");
        ASSERT_TRUE(segurado) << "the run ended first: " << execucao.fim().second;
        if (na_leitura) {
            std::error_code erro;
            EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*segurado) + "/exe", erro), at::DPKG_DEB);
            EXPECT_NE(estado_e_sinais(*segurado).find("PPid:\t" + std::to_string(execucao.pid) + "\n"),
                      std::string::npos);
        }
        ASSERT_EQ(kill(-execucao.pid, caso.sinal), 0);
        if (na_leitura) {
            EXPECT_TRUE(sem_sinal(*segurado)) << estado_e_sinais(*segurado);
        }
        privada.soltar();
        EXPECT_EQ(execucao.fim(), caso.esperado);
        EXPECT_FALSE(execucao.parou);
        EXPECT_TRUE(sem_copias());
    }
}

// The run in a terminal of its own. While dpkg-deb reads the copy's fields, a process of the
// person's session hands the terminal to dpkg-deb's process group, as any of the person's jobs
// may, and the person presses keys. None reaches the package tool: Ctrl+C and Ctrl+\ interrupt
// the run, which ends with its own status, never as "not the offered update"; Ctrl+Z stops
// nothing. Nothing is left behind: no copy, no lock, no folder of dpkg-deb's.
TEST_F(InstaladorPrograma, TerminalEntregueAoDpkgDeb) {
    const auto assinado = pacote("korvane-pluma", "99.0.0", "amd64");
    const auto arquivo = oferecer(assinado, assinado, "version:99.0.0");
    const std::pair<int, std::string> interrompida = {18, "the installation was interrupted\n"};
    const std::pair<int, std::string> verificada = {17, "the system's installer failed with status 100\n"};
    const struct {
        const char* nome;
        std::string teclas;
        std::pair<int, std::string> esperado;
    } casos[] = {
        {"Ctrl+C", "\x03", interrompida},
        {"Ctrl+\\", "\x1c", interrompida},
        {"Ctrl+Z", "\x1a", verificada},
        {"Ctrl+Z, then Ctrl+C", "\x1a\x03", interrompida},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        PastaVigiada privada(pasta / "privada");
        if (!privada.pronta()) GTEST_SKIP() << "no tmpfs mount or fanotify permission events here";
        const auto antes = pastas_do_dpkg_deb();
        NoTerminal execucao(Comando(*this, arquivo, ninguem));
        ASSERT_GT(execucao.pid, 0);
        const auto segurado = privada.segurar(execucao.pid, [&](pid_t p) { return p != execucao.pid; }, "pacote.deb");
        ASSERT_TRUE(segurado) << "the run ended first: " << execucao.fim().second;
        // dpkg-deb made its folder before it opened the package; others on this machine may
        // have made theirs meanwhile.
        std::set<std::filesystem::path> feitas;
        std::ranges::set_difference(pastas_do_dpkg_deb(), antes, std::inserter(feitas, feitas.end()));
        const int entregue = execucao.entregar_terminal(*segurado);
        for (const char tecla : caso.teclas) ASSERT_TRUE(execucao.teclar(tecla));
        privada.soltar();
        EXPECT_EQ(execucao.fim(), caso.esperado) << "handing the terminal over: " << std::strerror(entregue);
        EXPECT_FALSE(execucao.parou);
        EXPECT_TRUE(sem_copias());
        const auto alguma_ficou = [&] {
            return std::ranges::any_of(feitas, [](const auto& p) { return std::filesystem::exists(p); });
        };
        const auto limite = std::chrono::steady_clock::now() + 10s;
        while (alguma_ficou() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(alguma_ficou());
    }
}

// Ctrl+Z over and over in the run's terminal while the run starts its package tools: the stop
// that reaches a tool still in the terminal's foreground group, on its way to a group of its
// own, must not stop it, or the run would wait for it, holding its copy and its lock, until
// something let it go on. The run ends as if no key had been pressed. (A Ctrl+Z before the run
// has set its signals stops the run before it holds anything: not this test's case.)
TEST_F(InstaladorPrograma, CtrlZEnquantoUmaFerramentaComeca) {
    const auto assinado = pacote("korvane-pluma", "99.0.0", "amd64");
    const auto arquivo = oferecer(assinado, assinado, "version:99.0.0");
    const auto ignora_ctrl_z = [](pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string linha; std::getline(status, linha);)
            if (linha.starts_with("SigIgn:")) return (std::stoull(linha.substr(7), nullptr, 16) >> (SIGTSTP - 1)) & 1;
        return 0ULL;
    };
    for (int vez = 0; vez < 5; ++vez) {
        SCOPED_TRACE(vez);
        NoTerminal execucao(Comando(*this, arquivo, ninguem));
        ASSERT_GT(execucao.pid, 0);
        const auto limite = std::chrono::steady_clock::now() + 30s;
        while (!ignora_ctrl_z(execucao.pid) && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(100us);
        ASSERT_TRUE(ignora_ctrl_z(execucao.pid));
        const pid_t primeiro_plano = tcgetpgrp(execucao.mestre);
        ASSERT_EQ(primeiro_plano, execucao.pid);
        // What the terminal does with each Ctrl+Z; the run's group keeps its number until the
        // run is reaped, after fim().
        std::atomic<bool> acabou = false;
        std::thread teclas([&] {
            while (!acabou) kill(-primeiro_plano, SIGTSTP);
        });
        const auto fim = execucao.fim();
        acabou = true;
        teclas.join();
        EXPECT_EQ(fim, (std::pair<int, std::string>{17, "the system's installer failed with status 100\n"}));
        EXPECT_FALSE(execucao.parou);
        EXPECT_TRUE(sem_copias());
    }
}

// A run killed by a signal that cannot be caught leaves its copy; the next run removes it.
TEST_F(InstaladorPrograma, CopiaDeixadaPorUmaExecucaoAnteriorSai) {
    auto morta = iniciar(pacote_grande(), ninguem);
    const auto copia = esperar_copia();
    ASSERT_TRUE(copia);
    ASSERT_EQ(kill(morta.pid, SIGSTOP), 0);
    kill(morta.pid, SIGKILL);
    EXPECT_EQ(morta.fim().first, 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(copia->parent_path()));

    EXPECT_EQ(rodar_programa(pasta / "nada.deb", ninguem).first, 11);
    EXPECT_FALSE(std::filesystem::exists(copia->parent_path()));
    EXPECT_TRUE(sem_copias());
}

// Limits the person set before running pkexec (a shell's ulimit) under which a valid package was
// refused: a file-size limit below the package's size cut the run's own copy of it (status 18),
// and an address-space limit below what dpkg-deb needs to read a package packed with xz -9 made
// it "not the offered update" (status 16). The run takes the system's limits before anything
// else and ends as it does for any valid package. The address-space limit is one the program
// starts under: when measured, its test build needed about 39000 KiB to start (it maps the ICU
// data), dpkg-deb about 78000 KiB to read that package.
TEST_F(InstaladorPrograma, PacoteValidoSobOsLimitesDeQuemPediu) {
    const bool rigido = limites_rigidos_sobem();
    const struct {
        Limite limite;
        std::string pacote;
    } casos[] = {
        {{"file size 2000 KiB, a package of 3 MiB", RLIMIT_FSIZE, 2000 << 10},
         pacote("korvane-pluma", "99.0.0", "amd64", 3u << 20)},
        {{"address space 60000 KiB, a package packed with xz -9", RLIMIT_AS, 60000 << 10},
         pacote("korvane-pluma", "99.0.0", "amd64", 0, true)},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.limite.nome);
        if (caso.limite.recurso == RLIMIT_AS && COM_SANITIZER) {
            std::printf("not run, a sanitizer build cannot start under it: %s\n", caso.limite.nome);
            continue;
        }
        // Only a limit below the system's, and below what the run may raise it to, shows anything.
        rlimit do_sistema{};
        rlimit deste{};
        ASSERT_EQ(prlimit(1, caso.limite.recurso, nullptr, &do_sistema), 0);
        ASSERT_EQ(getrlimit(caso.limite.recurso, &deste), 0);
        if (do_sistema.rlim_cur <= caso.limite.valor || (!rigido && deste.rlim_max <= caso.limite.valor)) {
            std::printf("not run, the system or this process has that limit or a lower one: %s\n", caso.limite.nome);
            continue;
        }
        const auto arquivo = oferecer(caso.pacote, caso.pacote, "version:99.0.0");
        auto execucao = iniciar_sob_limites(arquivo, ninguem, {&caso.limite, 1}, rigido);
        ASSERT_GT(execucao.pid, 0);
        EXPECT_EQ(execucao.fim(), (std::pair<int, std::string>{17, "the system's installer failed with status 100\n"}));
        EXPECT_TRUE(sem_copias());
    }
}

// Every resource limit the person set otherwise than the system runs with (lower, or higher
// where the system's is 0): while dpkg-deb reads the copy's fields, both it and the run have
// the soft and hard limits of the system's init process, none of the person's; where a hard
// limit cannot be raised (no CAP_SYS_RESOURCE), the nearest to them below it. Open files are
// the exception: the soft limit is init's up to 1024, not the billion a systemd init can have.
// Limits that no valid package in these tests reaches (CPU time, open files...) are seen here.
TEST_F(InstaladorPrograma, FerramentasRodamComOsLimitesDoSistema) {
    const bool rigido = limites_rigidos_sobem();
    std::vector<Limite> limites = {
        {"CPU time", RLIMIT_CPU, 1},
        {"file size", RLIMIT_FSIZE, 2000 << 10},
        {"stack", RLIMIT_STACK, 1 << 20},
        {"core file size", RLIMIT_CORE, 0},
        {"resident set", RLIMIT_RSS, 100 << 20},
        {"processes", RLIMIT_NPROC, 1000},
        {"open files", RLIMIT_NOFILE, 256},
        {"locked memory", RLIMIT_MEMLOCK, 64 << 10},
        {"file locks", RLIMIT_LOCKS, 100},
        {"pending signals", RLIMIT_SIGPENDING, 100},
        {"message queue bytes", RLIMIT_MSGQUEUE, 8192},
        {"nice priority", RLIMIT_NICE, 10},
        {"real-time priority", RLIMIT_RTPRIO, 5},
        {"real-time timeout", RLIMIT_RTTIME, 1000000},
    };
    if (!COM_SANITIZER) {
        limites.push_back({"data", RLIMIT_DATA, 1 << 30});
        limites.push_back({"address space", RLIMIT_AS, 1 << 30});
    }
    const auto assinado = pacote("korvane-pluma", "99.0.0", "amd64");
    const auto arquivo = oferecer(assinado, assinado, "version:99.0.0");
    PastaVigiada privada(pasta / "privada");
    if (!privada.pronta()) GTEST_SKIP() << "no tmpfs mount or fanotify permission events here";
    auto execucao = iniciar_sob_limites(arquivo, ninguem, limites, rigido);
    ASSERT_GT(execucao.pid, 0);
    const auto segurado = privada.segurar(execucao.pid, [&](pid_t p) { return p != execucao.pid; }, "pacote.deb");
    ASSERT_TRUE(segurado) << "the run ended first: " << execucao.fim().second;
    std::error_code erro;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*segurado) + "/exe", erro), at::DPKG_DEB);
    const auto texto = [](const rlimit& l) {
        const auto valor = [](rlim_t v) { return v == RLIM_INFINITY ? std::string("unlimited") : std::to_string(v); };
        return valor(l.rlim_cur) + " / " + valor(l.rlim_max);
    };
    for (const auto& [quem, pid] : {std::pair<const char*, pid_t>{"the run", execucao.pid}, {"dpkg-deb", *segurado}}) {
        for (const Limite& limite : limites) {
            rlimit esperado{};
            rlimit deste{};
            rlimit visto{};
            if (prlimit(1, limite.recurso, nullptr, &esperado) != 0 || getrlimit(limite.recurso, &deste) != 0 ||
                prlimit(pid, limite.recurso, nullptr, &visto) != 0) {
                ADD_FAILURE() << quem << ", " << limite.nome << ": " << std::strerror(errno);
                continue;
            }
            // The run started with this process's hard limits when only soft ones were set.
            if (!rigido) {
                esperado.rlim_cur = std::min(esperado.rlim_cur, deste.rlim_max);
                esperado.rlim_max = std::min(esperado.rlim_max, deste.rlim_max);
            }
            if (limite.recurso == RLIMIT_NOFILE) esperado.rlim_cur = std::min<rlim_t>(esperado.rlim_cur, 1024);
            EXPECT_EQ(texto(visto), texto(esperado)) << quem << ", " << limite.nome;
        }
    }
    privada.soltar();
    EXPECT_EQ(execucao.fim(), (std::pair<int, std::string>{17, "the system's installer failed with status 100\n"}));
    EXPECT_TRUE(sem_copias());
}
#endif

}  // namespace
}  // namespace korvane::teste
