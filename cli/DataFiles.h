#pragma once

// Registers the language files of DataFolders() with LangManager() and puts in force the
// language a stored LANGUAGE_ID selects (as the window does at start-up).
void SelectInterfaceLanguage(int languageId);
