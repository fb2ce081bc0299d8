// The language data the table and record modes attach: what the hover tooltip explains, and the
// sign that a document has anything to explain at all.
export const CSV_DELIMITER_DATA = 'vlCsvDelimiter';
export const HEX_FORMAT_DATA = 'vlHexFormat';
