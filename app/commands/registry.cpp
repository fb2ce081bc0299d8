// Binds the command families built into this program. A command whose family is not listed
// here answers that it is not available yet.

#include "app/dispatcher.hpp"

namespace vl::app {

void register_lifecycle_commands(CommandTable& table);
void register_document_commands(CommandTable& table);
void register_hash_commands(CommandTable& table);
void register_clipboard_commands(CommandTable& table);
void register_folder_commands(CommandTable& table);
void register_watch_commands(CommandTable& table);
void register_default_apps_commands(CommandTable& table);
void register_search_commands(CommandTable& table);
void register_tail_commands(CommandTable& table);
void register_plugin_commands(CommandTable& table);
void register_hex_commands(CommandTable& table);
void register_http_commands(CommandTable& table);
void register_preview_read_commands(CommandTable& table);
void register_largefile_commands(CommandTable& table);
void register_git_commands(CommandTable& table);
void register_process_commands(CommandTable& table);
void register_pty_commands(CommandTable& table);
void register_compare_commands(CommandTable& table);
void register_loganalyze_commands(CommandTable& table);
void register_udl_commands(CommandTable& table);
void register_print_commands(CommandTable& table);
void register_remote_commands(CommandTable& table);

void register_all_commands(CommandTable& table) {
    register_lifecycle_commands(table);
    register_document_commands(table);
    register_hash_commands(table);
    register_clipboard_commands(table);
    register_folder_commands(table);
    register_watch_commands(table);
    register_default_apps_commands(table);
    register_search_commands(table);
    register_tail_commands(table);
    register_plugin_commands(table);
    register_hex_commands(table);
    register_http_commands(table);
    register_preview_read_commands(table);
    register_largefile_commands(table);
    register_git_commands(table);
    register_process_commands(table);
    register_pty_commands(table);
    register_compare_commands(table);
    register_loganalyze_commands(table);
    register_udl_commands(table);
    register_print_commands(table);
    register_remote_commands(table);
}

}  // namespace vl::app
