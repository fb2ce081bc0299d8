/** Bad input to the log engine (a query, a pattern, options); its message is shown as it is. */
export class LogInputError extends Error {}
