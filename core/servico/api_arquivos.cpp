// Note-file upload and download.
#include "korvane/servico/api.hpp"
#include "korvane/servico/multipart.hpp"

namespace korvane {

namespace {

constexpr std::string_view PASSA_DE_10_MB = "O arquivo passa de 10 MB.";
constexpr std::string_view NAO_E_PDF_NEM_IMAGEM = "O servidor não devolveu um PDF nem uma imagem.";

ErroApi invalido(std::string_view texto) { return ErroApi{erro_api::Invalido{std::string(texto)}}; }

}  // namespace

ResultadoApi<ArquivoNota> ClienteApi::enviar_arquivo_nota(std::string_view nome, std::span<const std::uint8_t> bytes,
                                                          const std::optional<std::string>& pasta) const {
    corpo::Arquivo arquivo;
    arquivo.campos.push_back(CampoTexto{"pasta", pasta ? *pasta : std::string("sem-pasta")});
    arquivo.nome = std::string(nome);
    arquivo.bytes.assign(bytes.begin(), bytes.end());
    return ler_dados(Requisicao{Metodo::POST, "/arquivos-notas", {}, std::move(arquivo)}, &ler_arquivo_nota);
}

ResultadoApi<std::vector<std::uint8_t>> ClienteApi::baixar_arquivo_nota(std::uint64_t id) const {
    // Reading stops at the limit: a file that announces more is dropped unread, and one that
    // turns out longer is dropped as soon as it passes the limit.
    LeituraCorpo leitura;
    leitura.maximo = LIMITE_ARQUIVO_NOTA;
    leitura.se_anunciado_maior = invalido(PASSA_DE_10_MB);
    leitura.se_maior = invalido(PASSA_DE_10_MB);
    auto resposta = enviar_requisicao(
        Requisicao{Metodo::GET, "/arquivos-notas/" + std::to_string(id), {}, corpo::Nenhum{}}, leitura);
    if (!resposta) return std::unexpected(std::move(resposta.error()));
    if (!detectar_tipo_arquivo(std::string_view(resposta->corpo))) return std::unexpected(invalido(NAO_E_PDF_NEM_IMAGEM));
    const auto* inicio = reinterpret_cast<const std::uint8_t*>(resposta->corpo.data());
    return std::vector<std::uint8_t>(inicio, inicio + resposta->corpo.size());
}

}  // namespace korvane
