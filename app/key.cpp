// Filled in by the key panel work.
