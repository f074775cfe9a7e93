#pragma once
// Every fixed text the HTTP API sends or logs, in one place; tests compare
// whole strings against these.

#include <string_view>

namespace hub::http::text {

// Start-up.
inline constexpr std::string_view bind_failed = "failed to bind MCP http server: ";
inline constexpr std::string_view port_unknown = "failed to get MCP server port: ";
inline constexpr std::string_view create_state_dir_failed = "failed to create ~/.quillframe: ";
inline constexpr std::string_view write_port_file_failed = "failed to write mcp-port file: ";
inline constexpr std::string_view write_mcp_token_failed = "failed to write mcp-token: ";
inline constexpr std::string_view read_mcp_token_failed = "failed to read mcp-token: ";
inline constexpr std::string_view mcp_token_empty = "mcp-token is empty";
inline constexpr std::string_view republished_port_prefix = "republished mcp-port (";
inline constexpr std::string_view republished_port_suffix = ") \xE2\x80\x94 the file was missing or stale";

// TLS listener diagnostics.
inline constexpr std::string_view tls_cert_missing_prefix = "pptx TLS bridge disabled: dev cert not found at ";
inline constexpr std::string_view tls_cert_missing_suffix = " (run `npm run pptx:certs`)";
inline constexpr std::string_view tls_load_failed = "pptx TLS bridge failed to load cert: ";
inline constexpr std::string_view tls_listening = "pptx TLS bridge listening on https://localhost:";
inline constexpr std::string_view tls_stopped = "pptx TLS bridge stopped: ";

// Request records.
inline constexpr std::string_view unsupported_content_type = "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view body_buffer_failed = "Failed to buffer the request body: ";
inline constexpr std::string_view body_length_limit = "length limit exceeded";
inline constexpr std::string_view body_syntax_error = "Failed to parse the request body as JSON: ";
inline constexpr std::string_view body_data_error = "Failed to deserialize the JSON body into the target type: ";
inline constexpr std::string_view query_error = "Failed to deserialize query string: ";

// Routes.
inline constexpr std::string_view not_implemented = "not implemented yet";
inline constexpr std::string_view window_not_found = "window not found";
inline constexpr std::string_view eval_failed = "eval failed: ";
inline constexpr std::string_view screenshot_dev_only = "screenshot is dev-only; launch with QUILLFRAME_DEV_TOOLS=1";
inline constexpr std::string_view eval_dev_only = "eval is dev-only; launch with QUILLFRAME_DEV_TOOLS=1";
inline constexpr std::string_view eval_result_dev_only = "eval_result is dev-only; launch with QUILLFRAME_DEV_TOOLS=1";
inline constexpr std::string_view screenshot_unsupported = "screenshot is currently implemented for macOS only";

// Bridge token.
inline constexpr std::string_view bridge_token_unavailable = "bridge token unavailable";
inline constexpr std::string_view invalid_bridge_token = "invalid bridge token";

} // namespace hub::http::text
