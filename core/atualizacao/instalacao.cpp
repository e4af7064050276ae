// The installer program's checks: the copy into a private folder, then signature, version and
// control fields of that copy, then its installation. Every failure removes the copy.
#include "korvane/atualizacao/instalacao.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "korvane/atualizacao/assinatura.hpp"
#include "korvane/atualizacao/atualizador.hpp"
#include "korvane/atualizacao/manifesto.hpp"
#include "descritor.hpp"

namespace korvane::atualizacao {

namespace {

constexpr std::size_t TAMANHO_MAXIMO_CHAVE = 4096;

// The folder of one call, removed with everything in it at the end of its scope.
class PastaCopia {
public:
    explicit PastaCopia(std::filesystem::path caminho) : caminho_(std::move(caminho)) {}
    ~PastaCopia() {
        std::error_code erro;
        if (!caminho_.empty()) std::filesystem::remove_all(caminho_, erro);
    }
    PastaCopia(const PastaCopia&) = delete;
    PastaCopia& operator=(const PastaCopia&) = delete;
    const std::filesystem::path& caminho() const { return caminho_; }

private:
    std::filesystem::path caminho_;
};

ResultadoInstalacao recusa(Recusa r, std::string mensagem = {}) {
    if (mensagem.empty()) mensagem = std::string(texto_da_recusa(r));
    return {r, std::move(mensagem)};
}

// Opens a regular file of at most `limite` bytes without following a symbolic link in its last
// component and without blocking on a FIFO. -1 when it is anything else.
int abrir_regular(const std::filesystem::path& caminho, std::uint64_t limite) {
    const int fd = open(caminho.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > limite) {
        close(fd);
        return -1;
    }
    return fd;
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
bool copiar(int origem, const std::filesystem::path& destino, std::uint64_t limite) {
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
    }
    return fsync(saida.get()) == 0;
}

// The base folder: made 0700 when missing; it must be a real folder of this user that nobody
// else can write or enter.
bool pasta_base_segura(const std::filesystem::path& pasta) {
    if (mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return lstat(pasta.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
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

    const Descritor pacote(abrir_regular(pedido.pacote, TAMANHO_MAXIMO_PACOTE));
    std::filesystem::path caminho_assinatura = pedido.pacote;
    caminho_assinatura += SUFIXO_ASSINATURA;
    const Descritor fd_assinatura(abrir_regular(caminho_assinatura, TAMANHO_MAXIMO_ASSINATURA));
    if (pacote.get() < 0 || fd_assinatura.get() < 0) return recusa(Recusa::pacote_ilegivel);
    const auto texto_assinatura = ler_tudo(fd_assinatura.get(), TAMANHO_MAXIMO_ASSINATURA);
    if (!texto_assinatura) return recusa(Recusa::pacote_ilegivel);

    if (!pasta_base_segura(pedido.pasta_privada)) return recusa(Recusa::copia);
    std::string modelo = (pedido.pasta_privada / "pacote-XXXXXX").string();
    if (!mkdtemp(modelo.data())) return recusa(Recusa::copia);
    const PastaCopia pasta(modelo);
    const std::filesystem::path copia = pasta.caminho() / "pacote.deb";
    if (!copiar(pacote.get(), copia, TAMANHO_MAXIMO_PACOTE)) return recusa(Recusa::copia);

    // From here on only the copy is read.
    const Descritor fd_chave(abrir_regular(pedido.chave, TAMANHO_MAXIMO_CHAVE));
    const auto texto_chave = fd_chave.get() < 0 ? std::nullopt : ler_tudo(fd_chave.get(), TAMANHO_MAXIMO_CHAVE);
    if (!texto_chave) return recusa(Recusa::chave);
    const auto chave = ler_arquivo_chave_publica(*texto_chave);
    if (!chave) return recusa(Recusa::chave, chave.error());

    const auto assinatura = ler_arquivo_assinatura(*texto_assinatura);
    if (!assinatura) return recusa(Recusa::assinatura, assinatura.error());
    if (auto verificado = verificar_arquivo(copia, *assinatura, *chave, versao->texto()); !verificado)
        return recusa(Recusa::assinatura, verificado.error());
    if (!(*versao > *instalada)) return recusa(Recusa::versao_antiga);

    const auto campos = pedido.ler_campos(copia);
    if (!campos || !pacote_oferecido(*campos, *versao)) return recusa(Recusa::campos);

    if (const int status = pedido.instalar(copia); status != 0)
        return recusa(Recusa::instalacao, texto_da_falha_do_sistema(status));
    return {Recusa::nenhuma, "installed " + versao->texto()};
}

}  // namespace korvane::atualizacao
