// korvane-instalador: the package's own update installer, started by the desktop program as
// `pkexec korvane-instalador <package> <version>`. Runs as root: it checks and installs a private
// copy of the package (korvane/atualizacao/instalacao.hpp), prints one line and ends with the
// refusal's status. Its paths are fixed when it is built; the installed version is the higher of
// dpkg's record of the package and its own.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <korvane/atualizacao/instalacao.hpp>
#include <korvane/atualizacao/manifesto.hpp>

#include "korvane/app/plataforma/processo.hpp"

namespace {

namespace at = korvane::atualizacao;

constexpr const char* APT_GET = "/usr/bin/apt-get";
constexpr const char* DPKG = "/usr/bin/dpkg";
constexpr const char* DPKG_QUERY = "/usr/bin/dpkg-query";

std::optional<std::string> ler_campos(const std::filesystem::path& pacote) {
    const std::vector<std::string> args = {"--field", pacote.string(), "Package", "Architecture", "Version"};
    auto saida = korvane::app::plataforma::executar_programa_com_status(at::DPKG_DEB, args, at::LIMITE_CAMPOS);
    if (!saida || saida->status != 0) return std::nullopt;
    return std::move(saida->saida);
}

// apt-get when the system has it (it also brings missing dependencies), else dpkg.
int instalar(const std::filesystem::path& pacote) {
    const bool apt = access(APT_GET, X_OK) == 0;
    const std::vector<std::string> args =
        apt ? std::vector<std::string>{"install", "-y", pacote.string()} : std::vector<std::string>{"-i", pacote.string()};
    const auto saida = korvane::app::plataforma::executar_programa_com_status(apt ? APT_GET : DPKG, args, at::LIMITE_INSTALACAO);
    return saida ? saida->status : 1;
}

// The installed version: what dpkg records for the package (its "~pre" read back as "-pre"), or
// this program's own version when that is higher or dpkg has no record.
std::string versao_instalada() {
    const std::string propria = KORVANE_VERSAO;
    const std::vector<std::string> args = {"-W", "-f=${Version}", std::string(at::PACOTE_DEBIAN)};
    auto saida = korvane::app::plataforma::executar_programa_com_status(DPKG_QUERY, args, at::LIMITE_CAMPOS);
    if (!saida || saida->status != 0) return propria;
    std::string texto = std::move(saida->saida);
    if (const auto til = texto.find('~'); til != std::string::npos) texto[til] = '-';
    const auto registrada = at::ler_versao(texto);
    const auto minha = at::ler_versao(propria);
    if (!registrada || (minha && *minha > *registrada)) return propria;
    return registrada->texto();
}

int terminar(at::Recusa recusa, const std::string& mensagem) {
    std::printf("%s\n", mensagem.c_str());
    return static_cast<int>(recusa);
}

}  // namespace

int main(int argc, char** argv) {
    umask(077);
    // Only pkexec starts it: as root, with the invoking user's id in PKEXEC_UID.
    if (argc != 3 || geteuid() != 0 || getenv("PKEXEC_UID") == nullptr)
        return terminar(at::Recusa::uso, std::string(at::texto_da_recusa(at::Recusa::uso)));
    // The package tools run with a known environment and never ask anything.
    clearenv();
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    setenv("DEBIAN_FRONTEND", "noninteractive", 1);

    const at::PedidoInstalacao pedido{
        .pacote = argv[1],
        .versao = argv[2],
        .chave = KORVANE_CHAVE_INSTALADA,
        .pasta_privada = KORVANE_PASTA_PRIVADA,
        .versao_instalada = versao_instalada(),
        .ler_campos = ler_campos,
        .instalar = instalar,
    };
    const auto resultado = at::instalar_verificado(pedido);
    return terminar(resultado.recusa, resultado.mensagem);
}
