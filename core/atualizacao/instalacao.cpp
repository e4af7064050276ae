// The installer program's checks: the user's files opened with the user's rights, the copy
// into a private folder (after the leftovers of earlier runs are removed), then signature,
// version and control fields of that copy, then its installation. Every failure and every
// interruption removes the copy.
#include "korvane/atualizacao/instalacao.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "korvane/atualizacao/assinatura.hpp"
#include "korvane/atualizacao/atualizador.hpp"
#include "korvane/atualizacao/manifesto.hpp"
#include "descritor.hpp"

namespace korvane::atualizacao {

namespace {

constexpr std::size_t TAMANHO_MAXIMO_CHAVE = 4096;
// A copy's folder: this prefix and mkdtemp's six characters.
constexpr std::string_view PREFIXO_COPIA = "pacote-";
constexpr std::size_t TAMANHO_NOME_COPIA = PREFIXO_COPIA.size() + 6;

// The folder of one call, locked while the call runs (so that no other call takes it for a
// leftover) and removed with everything in it at the end of its scope.
class PastaCopia {
public:
    PastaCopia(std::filesystem::path caminho, Descritor trava) : caminho_(std::move(caminho)), trava_(std::move(trava)) {}
    ~PastaCopia() {
        std::error_code erro;
        if (!caminho_.empty()) std::filesystem::remove_all(caminho_, erro);
    }
    PastaCopia(PastaCopia&& outra) noexcept
        : caminho_(std::exchange(outra.caminho_, {})), trava_(std::move(outra.trava_)) {}
    PastaCopia& operator=(PastaCopia&&) = delete;
    const std::filesystem::path& caminho() const { return caminho_; }

private:
    std::filesystem::path caminho_;
    Descritor trava_;
};

ResultadoInstalacao recusa(Recusa r, std::string mensagem = {}) {
    if (mensagem.empty()) mensagem = std::string(texto_da_recusa(r));
    return {r, std::move(mensagem)};
}

// Whether `fd` is a regular file of at most `limite` bytes.
bool regular_no_limite(int fd, std::uint64_t limite) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
           static_cast<std::uint64_t>(info.st_size) <= limite;
}

// Opens a regular file of at most `limite` bytes without following a symbolic link in its last
// component and without blocking on a FIFO. -1 when it is anything else. Async-signal-safe.
int abrir_regular(const char* caminho, std::uint64_t limite) {
    const int fd = open(caminho, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!regular_no_limite(fd, limite)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The user's package and its signature, open.
struct Par {
    Descritor pacote;
    Descritor assinatura;
};

std::optional<Par> abrir_par(const char* pacote, const char* assinatura) {
    Par par{Descritor(abrir_regular(pacote, TAMANHO_MAXIMO_PACOTE)),
            Descritor(abrir_regular(assinatura, TAMANHO_MAXIMO_ASSINATURA))};
    if (par.pacote.get() < 0 || par.assinatura.get() < 0) return std::nullopt;
    return par;
}

// One byte with room for two descriptors beside it: the message of the socket pair.
struct MensagemPar {
    char byte = 0;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char controle[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr msg{};
    MensagemPar() {
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = controle;
        msg.msg_controllen = sizeof controle;
    }
    MensagemPar(const MensagemPar&) = delete;
    MensagemPar& operator=(const MensagemPar&) = delete;
};

// Sends the two descriptors over a Unix socket. Async-signal-safe.
bool enviar_par(int socket, int pacote, int assinatura) {
    MensagemPar m;
    cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(2 * sizeof(int));
    const int fds[2] = {pacote, assinatura};
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    return sendmsg(socket, &m.msg, MSG_NOSIGNAL) == 1;
}

// The two descriptors that enviar_par sent; none when anything else came (every descriptor
// that came is then closed).
std::optional<Par> receber_par(int socket) {
    MensagemPar m;
    ssize_t lidos = -1;
    do {
        lidos = recvmsg(socket, &m.msg, MSG_CMSG_CLOEXEC);
    } while (lidos < 0 && errno == EINTR);
    std::vector<Descritor> recebidos;
    for (cmsghdr* c = lidos > 0 ? CMSG_FIRSTHDR(&m.msg) : nullptr; c; c = CMSG_NXTHDR(&m.msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t quantos = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < quantos; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            recebidos.emplace_back(fd);
        }
    }
    if (lidos != 1 || (m.msg.msg_flags & MSG_CTRUNC) || recebidos.size() != 2) return std::nullopt;
    return Par{std::move(recebidos[0]), std::move(recebidos[1])};
}

// The pair opened by a child process that holds only the user's ids, with no supplementary
// group, and that can never take root's back; it sends the two descriptors over a socket pair
// and ends. A file the user cannot reach (a folder of root's on the way, a file only root may
// read) stays unopened, whatever this process could read. What arrives is checked again here.
std::optional<Par> abrir_par_como(const Usuario& usuario, const char* pacote, const char* assinatura) {
    int lados[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, lados) != 0) return std::nullopt;
    const Descritor nosso(lados[0]);
    Descritor dele(lados[1]);
    const pid_t filho = fork();
    if (filho < 0) return std::nullopt;
    if (filho == 0) {
        // Only async-signal-safe calls from here to the end: the process may have had threads.
        if (setgroups(0, nullptr) != 0 || setresgid(usuario.gid, usuario.gid, usuario.gid) != 0 ||
            setresuid(usuario.uid, usuario.uid, usuario.uid) != 0 || (usuario.uid != 0 && setuid(0) == 0))
            _exit(1);
        const int fd_pacote = abrir_regular(pacote, TAMANHO_MAXIMO_PACOTE);
        const int fd_assinatura = abrir_regular(assinatura, TAMANHO_MAXIMO_ASSINATURA);
        _exit(fd_pacote >= 0 && fd_assinatura >= 0 && enviar_par(lados[1], fd_pacote, fd_assinatura) ? 0 : 1);
    }
    dele = Descritor();  // a child that ends without sending ends the read
    auto par = receber_par(nosso.get());
    int status = 0;
    while (waitpid(filho, &status, 0) < 0 && errno == EINTR) {
    }
    if (!par || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !regular_no_limite(par->pacote.get(), TAMANHO_MAXIMO_PACOTE) ||
        !regular_no_limite(par->assinatura.get(), TAMANHO_MAXIMO_ASSINATURA))
        return std::nullopt;
    return par;
}

// Reads the whole file behind `fd`, refusing one that grew beyond `limite` since it was opened.
std::optional<std::string> ler_tudo(int fd, std::uint64_t limite) {
    std::string texto;
    char bloco[4096];
    for (;;) {
        const ssize_t lidos = read(fd, bloco, sizeof bloco);
        if (lidos < 0 && errno == EINTR) continue;
        if (lidos < 0) return std::nullopt;
        if (lidos == 0) return texto;
        if (texto.size() + static_cast<std::size_t>(lidos) > limite) return std::nullopt;
        texto.append(bloco, static_cast<std::size_t>(lidos));
    }
}

// Copies `origem` into a new file `destino` (0600, created exclusively), at most `limite` bytes.
// Stops, failing, as soon as `parar` says so.
bool copiar(int origem, const std::filesystem::path& destino, std::uint64_t limite, const std::function<bool()>& parar) {
    const Descritor saida(open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (saida.get() < 0) return false;
    std::uint64_t total = 0;
    std::vector<char> bloco(1 << 16);
    for (;;) {
        const ssize_t lidos = read(origem, bloco.data(), bloco.size());
        if (lidos < 0 && errno == EINTR) continue;
        if (lidos < 0) return false;
        if (lidos == 0) break;
        total += static_cast<std::uint64_t>(lidos);
        if (total > limite) return false;
        for (ssize_t feito = 0; feito < lidos;) {
            const ssize_t escritos = write(saida.get(), bloco.data() + feito, static_cast<std::size_t>(lidos - feito));
            if (escritos < 0 && errno == EINTR) continue;
            if (escritos <= 0) return false;
            feito += escritos;
        }
        if (parar()) return false;
    }
    return fsync(saida.get()) == 0;
}

// The base folder, made 0700 when missing and opened without following a symbolic link: it
// must be a real folder of this user that nobody else can write or enter.
Descritor abrir_pasta_base(const std::filesystem::path& pasta) {
    if (mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) return Descritor();
    Descritor fd(open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        return Descritor();
    return fd;
}

// The names in the folder behind `pasta`, "." and ".." left out.
std::vector<std::string> nomes_em(int pasta) {
    std::vector<std::string> nomes;
    const int fd = openat(pasta, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* lista = fd < 0 ? nullptr : fdopendir(fd);
    if (!lista) {
        if (fd >= 0) close(fd);
        return nomes;
    }
    while (const dirent* entrada = readdir(lista)) {
        const std::string_view nome = entrada->d_name;
        if (nome != "." && nome != "..") nomes.emplace_back(nome);
    }
    closedir(lista);
    return nomes;
}

// Removes the copy folders that earlier runs left behind (ended by a signal that cannot be
// caught, or by a power loss). Only folders of this user with a copy's name that no running
// call holds locked go, each with the files in it; nothing is followed, and anything else in
// the base folder stays.
void remover_restos(int base) {
    for (const std::string& nome : nomes_em(base)) {
        if (nome.size() != TAMANHO_NOME_COPIA || !nome.starts_with(PREFIXO_COPIA)) continue;
        const Descritor pasta(openat(base, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (pasta.get() < 0 || fstat(pasta.get(), &info) != 0 || info.st_uid != geteuid() ||
            flock(pasta.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        for (const std::string& arquivo : nomes_em(pasta.get())) unlinkat(pasta.get(), arquivo.c_str(), 0);
        unlinkat(base, nome.c_str(), AT_REMOVEDIR);
    }
}

// This call's fresh folder, locked, made once the leftovers of earlier runs are gone. The base
// folder stays locked meanwhile, so that no other call removes a folder this one has just made
// and not yet locked.
std::optional<PastaCopia> nova_pasta(const std::filesystem::path& pasta_privada) {
    const Descritor base = abrir_pasta_base(pasta_privada);
    if (base.get() < 0) return std::nullopt;
    while (flock(base.get(), LOCK_EX) != 0)
        if (errno != EINTR) return std::nullopt;
    remover_restos(base.get());
    std::string modelo = (pasta_privada / (std::string(PREFIXO_COPIA) + "XXXXXX")).string();
    if (!mkdtemp(modelo.data())) return std::nullopt;
    Descritor trava(open(modelo.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const bool travada = trava.get() >= 0 && flock(trava.get(), LOCK_EX | LOCK_NB) == 0;
    PastaCopia pasta(modelo, std::move(trava));  // removed at once when it could not be locked
    if (!travada) return std::nullopt;
    return pasta;
}

}  // namespace

std::string_view texto_da_recusa(Recusa r) {
    switch (r) {
        case Recusa::nenhuma: return "installed";
        case Recusa::uso: return "the installer was not started as the update expects";
        case Recusa::pacote_ilegivel: return "the downloaded package could not be read";
        case Recusa::copia: return "the package could not be copied to a private folder";
        case Recusa::chave: return "the installed update key could not be read";
        case Recusa::assinatura: return "the package's signature does not verify";
        case Recusa::versao_antiga: return "the package is not newer than the installed program";
        case Recusa::campos: return "the package is not the offered update for this program";
        case Recusa::instalacao: return "the system's installer failed";
        case Recusa::interrompida: return "the installation was interrupted";
    }
    return "the installer failed";
}

std::string texto_da_falha_do_sistema(int status) {
    return "the system's installer failed with status " + std::to_string(status);
}

std::optional<std::string> campo_de_controle(std::string_view texto, std::string_view nome) {
    while (!texto.empty()) {
        const auto fim = texto.find('\n');
        std::string_view linha = texto.substr(0, fim);
        if (linha.size() > nome.size() + 1 && linha.starts_with(nome) && linha[nome.size()] == ':') {
            linha.remove_prefix(nome.size() + 1);
            while (linha.starts_with(' ')) linha.remove_prefix(1);
            return std::string(linha);
        }
        if (fim == std::string_view::npos) break;
        texto.remove_prefix(fim + 1);
    }
    return std::nullopt;
}

bool pacote_oferecido(std::string_view campos, const Versao& versao) {
    return campo_de_controle(campos, "Package") == PACOTE_DEBIAN &&
           campo_de_controle(campos, "Architecture") == ARQUITETURA_DEBIAN &&
           campo_de_controle(campos, "Version") == versao.texto_debian();
}

ResultadoInstalacao instalar_verificado(const PedidoInstalacao& pedido) {
    // The version shown at the prompt must be written exactly as the signature names it.
    const auto versao = ler_versao(pedido.versao);
    const auto instalada = ler_versao(pedido.versao_instalada);
    if (!versao || versao->texto() != pedido.versao || !instalada || !pedido.ler_campos || !pedido.instalar ||
        !pedido.pacote.is_absolute())
        return recusa(Recusa::uso);
    bool parou = false;  // once asked to stop, the run stays stopped
    const auto parar = [&] { return parou = parou || (pedido.interrompido && pedido.interrompido()); };
    // A step that fails after the run was asked to stop may have failed for that (a package tool
    // ended by the same Ctrl+C): the run says it was interrupted, never that the step failed.
    const auto falha = [&](Recusa r, std::string mensagem = {}) {
        return parar() ? recusa(Recusa::interrompida) : recusa(r, std::move(mensagem));
    };

    // Opened first, before this process opens anything of its own: the child that opens them
    // with the user's rights gets a copy of every descriptor held here.
    std::filesystem::path caminho_assinatura = pedido.pacote;
    caminho_assinatura += SUFIXO_ASSINATURA;
    auto par = pedido.usuario ? abrir_par_como(*pedido.usuario, pedido.pacote.c_str(), caminho_assinatura.c_str())
                              : abrir_par(pedido.pacote.c_str(), caminho_assinatura.c_str());
    // Every run clears what earlier ones left, whatever happens to its own package.
    const auto pasta = nova_pasta(pedido.pasta_privada);
    if (!par) return falha(Recusa::pacote_ilegivel);
    const auto texto_assinatura = ler_tudo(par->assinatura.get(), TAMANHO_MAXIMO_ASSINATURA);
    if (!texto_assinatura) return falha(Recusa::pacote_ilegivel);

    if (!pasta) return falha(Recusa::copia);
    const std::filesystem::path copia = pasta->caminho() / "pacote.deb";
    if (!copiar(par->pacote.get(), copia, TAMANHO_MAXIMO_PACOTE, parar)) return falha(Recusa::copia);
    par.reset();

    // From here on only the copy is read.
    const Descritor fd_chave(abrir_regular(pedido.chave.c_str(), TAMANHO_MAXIMO_CHAVE));
    const auto texto_chave = fd_chave.get() < 0 ? std::nullopt : ler_tudo(fd_chave.get(), TAMANHO_MAXIMO_CHAVE);
    if (!texto_chave) return falha(Recusa::chave);
    const auto chave = ler_arquivo_chave_publica(*texto_chave);
    if (!chave) return falha(Recusa::chave, chave.error());

    const auto assinatura = ler_arquivo_assinatura(*texto_assinatura);
    if (!assinatura) return falha(Recusa::assinatura, assinatura.error());
    if (auto verificado = verificar_arquivo(copia, *assinatura, *chave, versao->texto()); !verificado)
        return falha(Recusa::assinatura, verificado.error());
    if (!(*versao > *instalada)) return falha(Recusa::versao_antiga);
    if (parar()) return recusa(Recusa::interrompida);

    const auto campos = pedido.ler_campos(copia);
    if (!campos || !pacote_oferecido(*campos, *versao)) return falha(Recusa::campos);
    // The last moment to stop: once the system's installer runs, it is let finish and its result
    // is the run's.
    if (parar()) return recusa(Recusa::interrompida);

    if (const int status = pedido.instalar(copia); status != 0)
        return recusa(Recusa::instalacao, texto_da_falha_do_sistema(status));
    return {Recusa::nenhuma, "installed " + versao->texto()};
}

}  // namespace korvane::atualizacao
