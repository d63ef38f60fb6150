a

{{end}}