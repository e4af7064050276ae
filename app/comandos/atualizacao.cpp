// Updates: the check and its periodic task, the installation of a signed package through the
// desktop's installer, and this build's updater settings.
#include "korvane/app/comandos/atualizacao.hpp"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include <korvane/registros/json.hpp>

#ifndef KORVANE_CHAVE_ATUALIZACAO
#define KORVANE_CHAVE_ATUALIZACAO ""
#endif
#ifndef KORVANE_TIPO_INSTALADOR
#define KORVANE_TIPO_INSTALADOR ""
#endif

namespace korvane::app {

namespace {

namespace at = atualizacao;

// The installer kind as the program file records it, readable in the file itself (the package
// check looks for it there).
[[gnu::used]] const char REGISTRO_INSTALADOR[] = "korvane-instalador:" KORVANE_TIPO_INSTALADOR;
constexpr std::string_view PREFIXO_REGISTRO = "korvane-instalador:";

constexpr std::string_view PROGRAMA_PRIVILEGIO = "pkexec";
constexpr std::string_view APT_GET = "/usr/bin/apt-get";
constexpr std::string_view DPKG = "/usr/bin/dpkg";
// Reading the package's fields is quick; the installation waits for the person at the prompt.
constexpr auto LIMITE_CAMPOS = std::chrono::seconds(30);
constexpr auto LIMITE_INSTALACAO = std::chrono::minutes(30);
// pkexec's own statuses: the prompt was dismissed or the authorization refused.
constexpr int PKEXEC_RECUSADO = 126;
constexpr int PKEXEC_SEM_AUTORIZACAO = 127;

std::unexpected<std::string> falha_instalar(std::string_view texto) {
    return std::unexpected(std::string(PREFIXO_INSTALAR) + std::string(texto));
}

// Frees the one-installation flag whatever way the command ends.
struct Vez {
    std::atomic<bool>& flag;
    ~Vez() { flag.store(false); }
};

// The fields that dpkg-deb reports ("Campo: valor" lines).
std::optional<std::string> campo(std::string_view texto, std::string_view nome) {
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

// The package must be the one offered: this program's name, architecture and the offered version.
std::expected<void, std::string> conferir_pacote(Instalador& instalador, const std::filesystem::path& arquivo,
                                                 const at::Versao& versao) {
    const std::vector<std::string> args = {"--field", arquivo.string(), "Package", "Architecture", "Version"};
    const auto saida = instalador.executar("dpkg-deb", args, LIMITE_CAMPOS);
    if (!saida || saida->status != 0) return std::unexpected(std::string("the package could not be read as a Debian package"));
    if (campo(saida->texto, "Package") != PACOTE_DEBIAN || campo(saida->texto, "Architecture") != ARQUITETURA_DEBIAN ||
        campo(saida->texto, "Version") != versao.texto_debian())
        return std::unexpected(std::string("the package is not the offered update for this program"));
    return {};
}

std::expected<void, std::string> instalar_pacote(Instalador& instalador, const std::filesystem::path& arquivo) {
    std::vector<std::string> args;
    if (instalador.existe(std::string(APT_GET)))
        args = {std::string(APT_GET), "install", "-y", arquivo.string()};
    else
        args = {std::string(DPKG), "-i", arquivo.string()};
    const auto saida = instalador.executar(std::string(PROGRAMA_PRIVILEGIO), args, LIMITE_INSTALACAO);
    if (!saida) return std::unexpected(std::string("the system's installer could not be started"));
    if (saida->status == PKEXEC_RECUSADO || saida->status == PKEXEC_SEM_AUTORIZACAO)
        return std::unexpected(std::string("the installation was not authorized"));
    if (saida->status != 0)
        return std::unexpected("the system's installer failed with status " + std::to_string(saida->status));
    return {};
}

bool dormir(std::stop_token& parada, std::chrono::milliseconds duracao) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock trava(m);
    return !cv.wait_for(trava, parada, duracao, [] { return false; }) && !parada.stop_requested();
}

}  // namespace

std::string serializar_verificacao(const InfoAtualizacao& info) {
    std::string s;
    EscritaObjeto o(s);
    escrever_bool(o.membro("pode"), info.pode);
    escrever_texto_json(o.membro("atual"), info.atual);
    escrever_texto_opcional(o.membro("nova"), info.nova);
    escrever_texto_opcional(o.membro("notas"), info.notas);
    o.fechar();
    return s;
}

at::Configuracao configuracao_atualizacao(std::string_view origem) {
    at::Configuracao c;
    c.endereco = "https://" + std::string(host_da_origem(origem)) + std::string(CAMINHO_MANIFESTO);
    c.chave_publica = KORVANE_CHAVE_ATUALIZACAO;
    if (const std::string_view tipo = std::string_view(REGISTRO_INSTALADOR).substr(PREFIXO_REGISTRO.size()); !tipo.empty())
        c.tipo_instalador = std::string(tipo);
    c.versao_atual = KORVANE_VERSAO;
    return c;
}

std::expected<InfoAtualizacao, std::string> verificar_atualizacao(const Contexto& ctx) {
    const at::Configuracao& config = ctx.atualizacao;
    InfoAtualizacao info{config.pode(), config.versao_atual, {}, {}};
    if (!info.pode) return info;
    if (config.endereco.empty()) return std::unexpected(std::string("Updater does not have any endpoints set."));
    auto achada = at::procurar(config);
    if (!achada) return std::unexpected(std::string(PREFIXO_VERIFICAR) + achada.error());
    if (*achada) {
        info.nova = (*achada)->versao.texto();
        info.notas = std::move((*achada)->notas);
    }
    return info;
}

void tarefa_atualizacoes(Contexto& ctx, std::stop_token parada, std::chrono::milliseconds primeira,
                         std::chrono::milliseconds periodo) {
    if (!dormir(parada, primeira)) return;
    for (;;) {
        const auto info = verificar_atualizacao(ctx);
        if (info && info->nova) ctx.portas.eventos.emitir("atualizacao", serializar_verificacao(*info));
        if (!dormir(parada, periodo)) return;
    }
}

Resultado cmd_atualizacao_verificar(Contexto& ctx, const Invocacao&, std::stop_token) {
    auto info = verificar_atualizacao(ctx);
    if (!info) return std::unexpected(std::move(info.error()));
    return serializar_verificacao(*info);
}

Resultado cmd_atualizacao_instalar(Contexto& ctx, const Invocacao&, std::stop_token parada) {
    const at::Configuracao& config = ctx.atualizacao;
    if (!config.pode()) return std::unexpected(std::string("this copy does not update itself"));
    if (config.endereco.empty()) return std::unexpected(std::string("Updater does not have any endpoints set."));
    if (ctx.instalando.exchange(true)) return falha_instalar("another installation is running");
    const Vez vez{ctx.instalando};

    auto achada = at::procurar(config);
    if (!achada) return std::unexpected(std::string(PREFIXO_VERIFICAR) + achada.error());
    if (!*achada) return std::unexpected(std::string(TEXTO_VERSAO_MAIS_NOVA));
    const at::Atualizacao& atualizacao = **achada;

    std::uint64_t feito = 0;
    Eventos& eventos = ctx.portas.eventos;
    const auto progresso = [&](std::uint64_t pedaco, std::optional<std::uint64_t> total) {
        feito += pedaco;
        std::string s = "[";
        escrever_u64(s, feito);
        s.push_back(',');
        if (total) escrever_u64(s, *total);
        else s += "null";
        s.push_back(']');
        eventos.emitir("atualizacao-progresso", std::move(s));
    };
    std::error_code erro_tmp;
    const auto temporaria = std::filesystem::temp_directory_path(erro_tmp);
    if (erro_tmp) return falha_instalar("no temporary folder for the package");
    auto pacote = at::baixar(config, atualizacao, progresso, temporaria, parada);
    if (!pacote) return falha_instalar(pacote.error());

    if (!ctx.instalador) return falha_instalar("this program has no installer");
    if (auto conferido = conferir_pacote(*ctx.instalador, pacote->arquivo(), atualizacao.versao); !conferido)
        return falha_instalar(conferido.error());
    if (auto instalado = instalar_pacote(*ctx.instalador, pacote->arquivo()); !instalado)
        return falha_instalar(instalado.error());

    // Installed: the local model stops, then the program starts again with the same arguments.
    if (auto motor = ctx.estado.motor_ia.travar(parada)) (*motor)->reset();
    ctx.instalador->reiniciar();
    return std::string("null");
}

}  // namespace korvane::app
