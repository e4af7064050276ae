// The records exchanged with the service, the page and the local model, with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane/registros/json.hpp"

namespace korvane {

// ---- shared members -------------------------------------------------------------------

struct PastaRef {
    // Folder reference carried inside bookmarks, notes and note files: the id and name together,
    // so a record can show its folder without a second lookup. A default value has id 0 and an
    // empty name.
    std::uint64_t id = 0;
    std::string nome;
    bool operator==(const PastaRef&) const = default;
};

// Paging and storage-quota block of the service's list answers.
struct Meta {
    // ler_meta and ler_meta_resposta give six zeros for a meta that is missing or does not read,
    // so zeros here may mean an empty list or an unreadable block.
    std::uint64_t total = 0;
    std::uint32_t pagina = 0;
    std::uint32_t paginas = 0;
    std::uint32_t limite = 0;
    std::uint64_t usado = 0;
    std::uint64_t cota = 0;
    bool operator==(const Meta&) const = default;
};

// The two quota members of Meta on their own, written by escrever_uso.
struct Uso {
    std::uint64_t usado = 0;
    std::uint64_t cota = 0;
    bool operator==(const Uso&) const = default;
};

// How a buffered value of a manual-mode operation differs from a parsed service value:
// only the text of the error for an array longer than the record.
enum class Estrada { Valor, Buffer };

// Every reader returns Lido, so a failure comes back as an ErroLeitura value and is never thrown;
// callers must check before using the value.
Lido<std::uint64_t> ler_valor_u64(const Json& valor);
Lido<std::uint32_t> ler_valor_u32(const Json& valor);
Lido<std::optional<std::string>> ler_valor_texto_opcional(const Json& valor);
Lido<std::uint64_t> ler_u64_conteudo(const Json& valor);
Lido<std::optional<std::string>> ler_opcional_conteudo(const Json& valor);

Lido<PastaRef> ler_pasta_ref(const Json& valor);
Lido<PastaRef> ler_pasta_ref_conteudo(const Json& valor);
Lido<std::optional<PastaRef>> ler_pasta_ref_opcional_conteudo(const Json& valor);
// Like every escrever_* writer that takes a string, this appends to `saida` and does not clear it,
// so several records can be written into one buffer.
void escrever_pasta_ref(const PastaRef& pasta, std::string& saida);
// Never fails: a Meta that does not read is six zeros (see ler_meta_resposta).
Lido<Meta> ler_meta(const Json& valor);
// The "meta" of a service answer: missing or unreadable gives six zeros.
Meta ler_meta_resposta(const Json& resposta);
void escrever_uso(const Uso& uso, std::string& saida);
// Adds its member through the object writer, so it must be called after EscritaObjeto is built and
// before fechar, or the comma and braces come out wrong.
void escrever_campo_pasta(const std::optional<PastaRef>& pasta, EscritaObjeto& objeto);
Json montar_valor_lista(const std::vector<std::string>& textos);
Json montar_valor_texto(std::string_view texto);
// Sets a member on a Json value being built, not on text, unlike the escrever_* writers above.
void escrever_campo_texto_valor(Json& objeto, std::string_view nome, const std::optional<std::string>& texto);

// ---- bookmarks --------------------------------------------------------------------------

struct Favorito {
    // pasta is none for a bookmark outside any folder; the two dates stay as text and are not
    // parsed into times here.
    std::uint64_t id = 0;
    std::string titulo;
    std::string url;
    std::optional<PastaRef> pasta;
    std::optional<std::string> criado_em;
    std::optional<std::string> atualizado_em;
    bool operator==(const Favorito&) const = default;
};

// A bookmark folder as listed, with its count of links.
struct Pasta {
    std::uint64_t id = 0;
    std::string nome;
    std::uint64_t links = 0;
    bool operator==(const Pasta&) const = default;
};

// The answer to removing a bookmark folder, with the count reported for it.
struct PastaExcluida {
    std::uint64_t id = 0;
    std::string nome;
    std::uint64_t links_excluidos = 0;
    bool operator==(const PastaExcluida&) const = default;
};

// Body of creating or changing a bookmark; unset members are left out.
struct DadosFavorito {
    std::optional<std::string> titulo;
    std::optional<std::string> url;
    std::optional<std::string> pasta;
    bool operator==(const DadosFavorito&) const = default;
};

Lido<Favorito> ler_favorito(const Json& valor);
Lido<std::vector<Favorito>> ler_lista_favoritos(const Json& valor);
Lido<Favorito> ler_favorito_conteudo(const Json& valor);
void escrever_favorito(const Favorito& favorito, std::string& saida);
Lido<Pasta> ler_pasta(const Json& valor);
Lido<std::vector<Pasta>> ler_lista_pastas(const Json& valor);
void escrever_pasta(const Pasta& pasta, std::string& saida);
Lido<PastaExcluida> ler_pasta_excluida(const Json& valor);
// Returns a Json value instead of appending text, so the body is built as a value.
Json escrever_dados_favorito(const DadosFavorito& dados);

// ---- notes ------------------------------------------------------------------------------

struct NotaResumo {
    // The short form of a note: an excerpt (trecho) and word count instead of the whole content,
    // which only Nota carries along with its link.
    std::uint64_t id = 0;
    std::string titulo;
    std::string trecho;
    std::uint64_t palavras = 0;
    std::optional<std::string> atualizada_em;
    std::optional<PastaRef> pasta;
    bool operator==(const NotaResumo&) const = default;
};

struct Nota {
    std::uint64_t id = 0;
    std::string titulo;
    std::string conteudo;
    std::uint64_t palavras = 0;
    std::optional<std::string> atualizada_em;
    std::optional<std::string> link;
    std::optional<PastaRef> pasta;
    bool operator==(const Nota&) const = default;
};

// Notes and note files are counted apart, so a folder can hold files with no notes.
struct PastaNota {
    std::uint64_t id = 0;
    std::string nome;
    std::uint64_t notas = 0;
    std::uint64_t arquivos = 0;
    bool operator==(const PastaNota&) const = default;
};

// Unlike PastaExcluida, this answer carries no id, only the name and the two counts removed.
struct PastaNotaExcluida {
    std::string nome;
    std::uint64_t notas_excluidas = 0;
    std::uint64_t arquivos_excluidos = 0;
    bool operator==(const PastaNotaExcluida&) const = default;
};

// ArquivoNota's tipo starts as this text, so a default-built file record already has a type, and
// operator== compares it like any other member.
std::string_view tipo_padrao_arquivo();

struct ArquivoNota {
    std::uint64_t id = 0;
    std::string nome;
    std::string tipo{tipo_padrao_arquivo()};
    std::uint64_t tamanho = 0;
    std::optional<PastaRef> pasta;
    std::optional<std::string> criado_em;
    bool operator==(const ArquivoNota&) const = default;
};

Lido<NotaResumo> ler_nota_resumo(const Json& valor);
Lido<std::vector<NotaResumo>> ler_lista_notas_resumo(const Json& valor);
Lido<Nota> ler_nota(const Json& valor);
Lido<PastaNota> ler_pasta_nota(const Json& valor);
Lido<std::vector<PastaNota>> ler_lista_pastas_nota(const Json& valor);
Lido<PastaNotaExcluida> ler_pasta_nota_excluida(const Json& valor);
Lido<ArquivoNota> ler_arquivo_nota(const Json& valor);
Lido<std::vector<ArquivoNota>> ler_lista_arquivos_nota(const Json& valor);
Lido<NotaResumo> ler_nota_resumo_conteudo(const Json& valor);
Lido<ArquivoNota> ler_arquivo_nota_conteudo(const Json& valor);
void escrever_nota_resumo(const NotaResumo& nota, std::string& saida);
void escrever_pasta_nota(const PastaNota& pasta, std::string& saida);
void escrever_arquivo_nota(const ArquivoNota& arquivo, std::string& saida);

// ---- account and sign-in ----------------------------------------------------------------

struct Eu {
    // permissoes is the list that permite_escopo is given along with a scope.
    std::string apelido;
    std::string chave;
    std::vector<std::string> permissoes;
    std::optional<std::string> expira_em;
    bool operator==(const Eu&) const = default;
};

struct Acesso {
    std::string access_token;
    std::string refresh_token;
    std::uint64_t expires_in = 0;
    bool operator==(const Acesso&) const = default;
};

// The pair kept between runs; ler_sessao_texto reads it back from stored text and escrever_sessao
// returns a new string rather than appending.
struct Sessao {
    std::string client_id;
    std::string refresh_token;
    bool operator==(const Sessao&) const = default;
};

Lido<Eu> ler_eu(const Json& valor);
Lido<Acesso> ler_acesso(const Json& valor);
// From the stored text: repeated members and anything but white space after the value fail,
// and errors carry " at line L column C".
Lido<Sessao> ler_sessao_texto(std::string_view texto);
std::string escrever_sessao(const Sessao& sessao);
bool permite_escopo(const Eu& eu, std::string_view escopo);

// ---- bundles ----------------------------------------------------------------------------

struct PacoteResumo {
    // The list form of a bundle; Pacote has the same counts plus the bookmarks themselves.
    std::string identificador;
    std::optional<std::string> descricao;
    std::uint64_t links = 0;
    bool sistema = false;
    bool com_pastas = false;
    std::uint64_t notas = 0;
    std::uint64_t arquivos = 0;
    bool operator==(const PacoteResumo&) const = default;
};

// A bookmark inside a bundle names its folder by text, not by PastaRef, and carries no id.
struct FavoritoPacote {
    std::string titulo;
    std::string url;
    std::optional<std::string> pasta;
    bool operator==(const FavoritoPacote&) const = default;
};

struct Pacote {
    std::string identificador;
    std::optional<std::string> descricao;
    bool sistema = false;
    bool com_pastas = false;
    std::uint64_t notas = 0;
    std::uint64_t arquivos = 0;
    std::uint64_t links = 0;
    std::vector<FavoritoPacote> favoritos;
    bool operator==(const Pacote&) const = default;
};

// The answer to loading a bundle; descrever_carga_pacote turns it into the user's sentence, adding
// the bookmark-limit note through limite_atingido.
struct CargaPacote {
    std::string pacote;
    std::uint64_t adicionados = 0;
    std::uint64_t no_pacote = 0;
    bool limite_atingido = false;
    bool operator==(const CargaPacote&) const = default;
};

Lido<PacoteResumo> ler_pacote_resumo(const Json& valor);
Lido<std::vector<PacoteResumo>> ler_lista_pacotes_resumo(const Json& valor);
Lido<Pacote> ler_pacote(const Json& valor);
Lido<CargaPacote> ler_carga_pacote(const Json& valor);
void escrever_pacote_resumo(const PacoteResumo& pacote, std::string& saida);
void escrever_lista_pacotes_resumo(const std::vector<PacoteResumo>& pacotes, std::string& saida);
void escrever_favorito_pacote(const FavoritoPacote& favorito, std::string& saida);
void escrever_pacote(const Pacote& pacote, std::string& saida);
// "Adicionados A de N links do pacote P" (P as nome_de_fora gives it), plus the note on the
// bookmark limit.
std::string descrever_carga_pacote(const CargaPacote& carga);

// ---- action record ----------------------------------------------------------------------

enum class TipoAcao : std::uint8_t {
    // The order of these kinds matters to any code that converts them to or from numbers;
    // nao_entendi is last.
    buscar, listar, listar_pastas, adicionar, mover, renomear_favorito, criar_pasta,
    renomear_pasta, excluir, excluir_pasta, listar_notas, buscar_notas, ver_nota, criar_nota,
    acrescentar_nota, editar_nota, renomear_nota, excluir_nota, nao_entendi,
};
// Written by hand to match the 19 kinds above, from buscar (0) to nao_entendi (18); adding a kind
// means changing this count too.
inline constexpr std::size_t QUANTIDADE_TIPOS_ACAO = 19;

// Acao::ordem is optional, so none means no order was asked for, as nova_acao leaves it.
enum class Ordem : std::uint8_t { nome, recentes, antigos, pasta };

// texto_tipo_acao and identificar_tipo_acao convert in opposite directions; only the reading one
// can fail.
std::string_view texto_tipo_acao(TipoAcao tipo);
std::string_view texto_ordem(Ordem ordem);
// Whether a successful step of this kind ends in a write that waits for confirmation.
bool tipo_acao_escreve(TipoAcao tipo);

struct Acao {
    // A default Acao reads as nao_entendi. Its ten std::string members are the texts
    // normalizar_acao trims; acao and ordem are the only other data members.
    TipoAcao acao = TipoAcao::nao_entendi;
    std::string busca;
    std::string pasta;
    std::string pasta_nova_nome;
    std::string titulo;
    std::string url;
    std::optional<Ordem> ordem;
    std::string nota_busca;
    std::string nota_titulo;
    std::string nota_texto;
    std::string nota_instrucao;
    std::string resposta;
    bool operator==(const Acao&) const = default;
};

Lido<TipoAcao> identificar_tipo_acao(std::string_view texto);
Lido<Ordem> identificar_ordem(std::string_view texto);
// From the local model's answer text (repeated members refused, position in errors).
Lido<Acao> ler_acao_json(std::string_view texto);
// From the parsed argument "acao" of `executar`.
Lido<Acao> ler_acao(const Json& valor);
// Returns a copy by value; the original is left as it is.
inline Acao clonar_acao(const Acao& acao) { return acao; }

// ---- assistant reply --------------------------------------------------------------------

namespace saida {
// Each struct in this namespace is one alternative of Saida; Mensagem is the step a manual-view
// refusal answers with.
struct Favoritos { std::string titulo; std::vector<Favorito> itens; bool operator==(const Favoritos&) const = default; };
struct Pastas { std::vector<Pasta> itens; bool operator==(const Pastas&) const = default; };
struct Mensagem { std::string texto; bool operator==(const Mensagem&) const = default; };
// sim is written as its own member by escrever_campo_sim, through the object writer.
struct Confirmar {
    std::string pergunta;
    bool perigo = false;
    bool forte = false;
    bool aviso = false;
    std::optional<std::string> sim;
    bool operator==(const Confirmar&) const = default;
};
struct Escolher { std::string pergunta; std::vector<Favorito> itens; bool operator==(const Escolher&) const = default; };
struct Notas { std::string titulo; std::vector<NotaResumo> itens; bool operator==(const Notas&) const = default; };
// saida::Nota, not the registros Nota: it carries only title, content, link and folder, with no
// id, word count or date.
struct Nota {
    std::string titulo;
    std::string conteudo;
    std::optional<std::string> link;
    std::optional<PastaRef> pasta;
    bool operator==(const Nota&) const = default;
};
struct EscolherNota { std::string pergunta; std::vector<NotaResumo> itens; bool operator==(const EscolherNota&) const = default; };
}  // namespace saida

using Saida = std::variant<saida::Favoritos, saida::Pastas, saida::Mensagem, saida::Confirmar,
                           saida::Escolher, saida::Notas, saida::Nota, saida::EscolherNota>;

// Appends the written reply to `texto` without clearing it.
void escrever_saida(const Saida& saida, std::string& texto);
void escrever_campo_sim(const std::optional<std::string>& sim, EscritaObjeto& objeto);

// Local AI status as the page reads it.
enum class StatusIa : std::uint8_t { desligada = 0, carregando = 1, pronta = 2, erro = 3 };
// The four statuses carry fixed numbers from 0 to 3.
std::string_view texto_status_ia(StatusIa status);
// Writes the status as a member named `nome` through the object writer; escrever_campo_ia fixes
// that name as "ia".
void escrever_status_ia(StatusIa status, std::string_view nome, EscritaObjeto& objeto);
inline void escrever_campo_ia(StatusIa status, EscritaObjeto& objeto) { escrever_status_ia(status, "ia", objeto); }

}  // namespace korvane
