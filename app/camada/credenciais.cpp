// The stored login in the credential store: reads, writes and deletions through the store port,
// each failure turned into its text; nothing escapes as an exception.
#include "korvane/app/camada/credenciais.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <utility>

#include "korvane/app/camada/tarefas.hpp"

namespace korvane::app {

namespace {

// The `abrir` failure gets the store-unavailable text; every other failure kind gets the
// could-not-store text.
std::string texto_erro_cofre(const Cofre::Erro& erro) {
    std::string texto = erro.falha == Cofre::Falha::abrir ? "cofre do sistema indisponível: "
                                                          : "não consegui guardar o acesso no cofre do sistema: ";
    texto += erro.descricao;
    return texto;
}

// Must be called only inside a catch handler, because it rethrows the exception being handled in
// order to read its text.
std::string descrever_excecao() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "falha desconhecida";
    }
}

}  // namespace

std::expected<void, std::string> gravar_cofre(Cofre& cofre, std::string_view entrada, std::string_view valor) {
    try {
        auto gravado = cofre.gravar(entrada, valor);
        if (!gravado) return std::unexpected(texto_erro_cofre(gravado.error()));
        return {};
    } catch (...) {
        // An exception thrown by the store is reported as a `gravar` failure, carrying the
        // exception's own text.
        return std::unexpected(texto_erro_cofre({Cofre::Falha::gravar, descrever_excecao()}));
    }
}

std::optional<std::string> ler_cofre(Cofre& cofre, std::string_view entrada) {
    try {
        auto lido = cofre.ler(entrada);
        // A read error, an absent entry and an empty stored value all give nullopt. Callers cannot
        // tell a failed read from a missing login.
        if (!lido || !*lido || (*lido)->empty()) return std::nullopt;
        return std::move(**lido);
    } catch (...) {
        return std::nullopt;
    }
}

std::expected<void, std::string> apagar_cofre(Cofre& cofre, std::string_view entrada) {
    try {
        auto apagado = cofre.apagar(entrada);
        // Unlike a write failure, the description is returned bare, without a prefix.
        if (!apagado) return std::unexpected(std::move(apagado.error().descricao));
        return {};
    } catch (...) {
        return std::unexpected(descrever_excecao());
    }
}

std::optional<Sessao> ler_sessao_site(Cofre& cofre) {
    const auto texto = ler_cofre(cofre, ENTRADA_SESSAO);
    if (!texto) return std::nullopt;
    auto sessao = ler_sessao_texto(*texto);
    // Stored text that does not parse as a session counts as no session at all.
    if (!sessao) return std::nullopt;
    return std::move(*sessao);
}

std::expected<void, std::string> gravar_sessao_site(Cofre& cofre, const Sessao& sessao) {
    auto gravado = gravar_cofre(cofre, ENTRADA_SESSAO, escrever_sessao(sessao));
    if (!gravado) return gravado;
    (void)apagar_cofre(cofre, ENTRADA_CHAVE);
    return {};
}

// Returns an unheld lock (check `tomada`) when the run folder is unavailable, the file will not
// open, or the deadline, a stop or another error comes first. It retries every 20 ms, so an
// `espera` of 100 ms gives about five attempts.
TravaRenovacao TravaRenovacao::tomar(Caminhos& caminhos, std::stop_token parada, std::chrono::milliseconds espera) {
    const auto prazo = std::chrono::steady_clock::now() + espera;
    TravaRenovacao trava;
    std::expected<std::filesystem::path, std::string> pasta = std::unexpected(std::string());
    try {
        pasta = caminhos.pasta_execucao();
    } catch (...) {
        return trava;
    }
    if (!pasta) return trava;
    const std::filesystem::path caminho = *pasta / ARQUIVO_TRAVA_RENOVACAO;
    // O_NOFOLLOW makes the open fail if the path is a symbolic link. Mode 0600 applies only when
    // the file is created.
    trava.fd_ = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (!trava.tomada()) return trava;
    while (::flock(trava.fd_, LOCK_EX | LOCK_NB) != 0) {
        // Held: another instance refreshes, and lets go the moment its new session is stored.
        const bool tomada_por_outra = errno == EWOULDBLOCK || errno == EINTR;
        if (!tomada_por_outra || std::chrono::steady_clock::now() >= prazo ||
            !dormir(parada, std::chrono::milliseconds(20))) {
            trava.soltar();
            return trava;
        }
    }
    return trava;
}

// Any lock this object holds is released before it takes the other one's descriptor, which is left
// at -1.
TravaRenovacao& TravaRenovacao::operator=(TravaRenovacao&& outra) noexcept {
    if (this != &outra) {
        soltar();
        fd_ = std::exchange(outra.fd_, -1);
    }
    return *this;
}

void TravaRenovacao::soltar() {
    // Closing the file lets go of the lock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace korvane::app
